"""Hearing what the program plays: a recorder on the null sink's monitor that keeps every
chunk with the moment it arrived, so that a case can ask how loud any stretch of time was.

A null sink's monitor delivers a steady stream (exact zeros while nothing plays), so arrival
times map back to playing times to within the recorder's latency.
"""

import array
import os
import subprocess
import threading
import time

RATE = 44100
BYTES_PER_SAMPLE = 2  # mono, signed 16 bit
# Anything the program plays is a tone tens of times louder than this; the null sink gives
# exact silence otherwise, so the margin is wide on both sides.
AUDIBLE_PEAK = 1000


def make_tone(path, seconds, frequency=440):
    """A steady tone at half scale, long enough to tell one play from a loop."""
    subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", path, "synth",
                    str(seconds), "sine", str(frequency), "vol", "0.5"], check=True,
                   capture_output=True, timeout=30)
    return path


class Recorder:
    KEEP_SECONDS = 180

    def __init__(self, env, log_path, source="nul.monitor", preexec_fn=None):
        self._env = env
        self._preexec_fn = preexec_fn
        self._log_path = log_path
        self._source = source
        self._chunks = []  # (arrival time, samples)
        self._lock = threading.Lock()
        self._proc = None
        self._thread = None

    def start(self):
        log = open(self._log_path, "ab")
        try:
            self._proc = subprocess.Popen(
                ["parec", "-d", self._source, "--raw", "--format=s16le", f"--rate={RATE}",
                 "--channels=1", "--latency-msec=20"],
                env=self._env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                start_new_session=True, preexec_fn=self._preexec_fn)
        finally:
            log.close()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        # The first chunk says the stream is flowing.
        deadline = time.monotonic() + 10
        while not self._chunks:
            if self._proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the recorder on the null sink never delivered sound data")
            time.sleep(0.02)

    @property
    def proc(self):
        return self._proc

    def _read(self):
        pending = b""
        fd = self._proc.stdout.fileno()
        while True:
            try:
                data = os.read(fd, 8192)
            except OSError:
                break
            if not data:
                break
            now = time.monotonic()
            data = pending + data
            usable = len(data) - len(data) % BYTES_PER_SAMPLE
            pending = data[usable:]
            samples = array.array("h")
            samples.frombytes(data[:usable])
            with self._lock:
                self._chunks.append((now, samples))
                while self._chunks and self._chunks[0][0] < now - self.KEEP_SECONDS:
                    self._chunks.pop(0)

    def peak(self, start, end):
        """The loudest sample played between two time.monotonic() moments.

        Waits (bounded) until the recording has reached `end`.
        """
        deadline = time.monotonic() + 5
        while True:
            with self._lock:
                latest = self._chunks[-1][0] if self._chunks else 0
            if latest >= end or time.monotonic() > deadline:
                break
            time.sleep(0.02)
        loudest = 0
        covered = 0
        with self._lock:
            chunks = list(self._chunks)
        for arrived, samples in chunks:
            # A chunk's last sample was captured when it arrived; the others before it.
            first = arrived - len(samples) / RATE
            if arrived < start or first > end:
                continue
            lo = max(0, int((start - first) * RATE))
            hi = min(len(samples), int((end - first) * RATE) + 1)
            if hi <= lo:
                continue
            part = samples[lo:hi]
            covered += len(part)
            loudest = max(loudest, max(part), -min(part))
        if covered < (end - start) * RATE * 0.5:
            raise RuntimeError(f"the recording does not cover {start:.2f}..{end:.2f} "
                               f"({covered} samples)")
        return loudest

    def audible(self, start, end):
        return self.peak(start, end) >= AUDIBLE_PEAK

    def longest_quiet(self, start, end):
        """The longest stretch, in seconds, without an audible sample between two moments.

        Counted in samples of the recorded stream, so it does not depend on when the chunks
        arrived; the chunks are those that arrived from `start` to `end`.
        """
        self.peak(start, end)  # waits until the recording has reached `end`
        with self._lock:
            chunks = [samples for arrived, samples in self._chunks if start <= arrived <= end]
        longest = run = 0
        for samples in chunks:
            for v in samples:
                if -AUDIBLE_PEAK < v < AUDIBLE_PEAK:
                    run += 1
                    if run > longest:
                        longest = run
                else:
                    run = 0
        return longest / RATE

    def onset(self, start, end, step=0.05):
        """The first moment in [start, end] from which sound is heard, or None."""
        t = start
        while t < end:
            if self.audible(t, t + step):
                return t
            t += step
        return None

    def profile(self, start, end, step=0.1):
        """Peaks of consecutive stretches, for a failure message that shows what was heard."""
        peaks = []
        t = start
        while t < end - 1e-9:
            try:
                peaks.append(f"{t - start:.1f}:{self.peak(t, t + step)}")
            except RuntimeError:
                # A stretch the recorder delivered too little of (a loaded machine holds
                # parec back); the message shows the rest.
                peaks.append(f"{t - start:.1f}:?")
            t += step
        return " ".join(peaks)

    def stop(self):
        if self._proc and self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        if self._thread:
            self._thread.join(timeout=3)
