"""An X session manager (the suite's own, session_manager.cpp) ends the session while the
alarm is armed, or saves it and lets it go on."""

import os

import pytest

from desktops.clocktext import C
from desktops.words import QUIT_WHILE_ARMED
from desktops.xsmp import SessionManager, WriteCounter
from driver import ini_values
from x11.steps import Kikrik, install_logged, two_hours_ahead

pytestmark = pytest.mark.x11


@pytest.fixture(scope="session")
def writes_per_save(config, x11_desktop, tone):
    """How many writes one save of the settings makes, from a plain close."""
    kikrik = Kikrik(config, x11_desktop, tone, "writes_per_save")
    try:
        program = install_logged(kikrik)
        run = program.start()
        kikrik.wait_up(run)
        counter = WriteCounter(program.ini_path)
        kikrik.add_cleanup(counter.close)
        kikrik.quit_with_alt_f4(run)
        writes = counter.writes()
    finally:
        kikrik.cleanup()
    assert writes > 0
    return writes


@pytest.fixture
def sm(request, config, kikrik):
    """A session manager of the case's own; programs given its address become its clients."""
    if not config.session_manager:
        pytest.skip("no session manager given (--session-manager)")
    found = SessionManager(config.session_manager, kikrik.desktop.env,
                           os.path.join(kikrik.artifacts, f"{kikrik.name}-session-manager.log"))
    kikrik.add_cleanup(found.stop)
    return found


def session_program(kikrik, sm, active):
    """The program with an alarm two hours ahead, a client of the session manager once it
    has registered and made the first save a new client makes; and a count of the writes
    its Data.ini gets from then on."""
    program = install_logged(kikrik)
    program.write_ini(C.picker_text(two_hours_ahead()), "Ranná káva", "", "false", active)
    program.env["SESSION_MANAGER"] = sm.address
    run = program.start()
    kikrik.wait_up(run)
    sm.wait("registered")
    sm.wait("save-done")
    counter = WriteCounter(program.ini_path)
    kikrik.add_cleanup(counter.close)
    return program, run, counter


def test_logout_asks_once_no_cancels_yes_quits(kikrik, writes_per_save, sm):
    desktop = kikrik.desktop
    program, run, counter = session_program(kikrik, sm, "true")

    sm.send("shutdown")
    box = run.wait_box(timeout=10)
    assert box.text == QUIT_WHILE_ARMED
    desktop.activate(run.box_wid())
    desktop.key("alt+n")
    sm.wait("shutdown-cancelled")
    assert sm.seen("interact-done") == [sm.seen("interact-done")[0]]
    assert sm.seen("interact-done")[0].endswith("cancel=1"), "the No did not cancel the logout"
    run.wait_no_box()
    kikrik.assert_stays(run, mapped=True)
    assert run.boxes() == [], "asked a second time"
    assert run.running()
    assert counter.writes() == 0, "a refused logout saved the settings"
    assert sm.seen("die") == []

    # The next logout asks again; Yes lets it go on and the program ends.
    sm.send("shutdown")
    box = run.wait_box(timeout=10)
    assert box.text == QUIT_WHILE_ARMED
    desktop.activate(run.box_wid())
    desktop.key("alt+y")
    sm.wait("die")
    assert run.wait_exit(10) == 0, \
        "the program did not end at the logout (a second question would hold it)"
    assert len(sm.seen("interact-request")) == 2, "one question per logout"
    assert counter.writes() == writes_per_save, "the settings were not saved once"
    assert ini_values(program.ini_path)["Stav/Active"] == "true"
    assert ini_values(program.ini_path)["Nastavenie/Text"] == "Ranná káva"


def test_end_without_save_request_saves_without_asking(kikrik, writes_per_save, sm):
    program, run, counter = session_program(kikrik, sm, "true")
    sm.send("die")
    assert run.wait_exit(10) == 0, "the program did not end (a question would hold it)"
    assert sm.seen("interact-request") == [], "asked without a save request"
    assert counter.writes() == writes_per_save, "the settings were not saved once"
    assert ini_values(program.ini_path)["Stav/Active"] == "true"


# A checkpoint (a save request without the shutdown flag) and a logout that something else
# refuses leave the program running, and its settings still unsaved for the end that comes
# later.

def test_checkpoint_neither_asks_nor_ends_the_session(kikrik, writes_per_save, sm):
    program, run, counter = session_program(kikrik, sm, "true")

    sm.send("checkpoint")
    sm.wait("save-done", count=2, timeout=10)
    assert sm.seen("interact-request") == [], "a checkpoint asked the question"
    assert run.boxes() == []
    assert sm.seen("save-done")[-1].endswith("success=1")
    assert run.running()

    sm.send("die")
    assert run.wait_exit(10) == 0
    assert counter.writes() == writes_per_save, \
        "the end after a checkpoint did not save the settings once"
    assert ini_values(program.ini_path)["Stav/Active"] == "true"


def test_end_after_a_refused_logout_saves_again(kikrik, writes_per_save, sm):
    program, run, counter = session_program(kikrik, sm, "false")

    # Off, the logout asks nothing and saves; something else then refuses it.
    sm.send("shutdown-refused")
    sm.wait("shutdown-cancelled")
    assert counter.writes() == writes_per_save, "the logout did not save once"
    assert run.running()

    # The text changes meanwhile; the session's end without a save request keeps it.
    kikrik.type_text(run, "Obed")
    sm.send("die")
    assert run.wait_exit(10) == 0
    assert sm.seen("interact-request") == []
    assert counter.writes() == 2 * writes_per_save, \
        "the end after a refused logout saved nothing"
    assert ini_values(program.ini_path)["Nastavenie/Text"] == "Obed"
