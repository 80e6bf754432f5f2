"""The desktops the program is proven on, started privately and torn down again, and the
program's own words: shared by the end-to-end suite and the benches in bench/.

- desktop: a private X desktop (Xvfb, a window manager, a tray, a sound server, the
  accessibility bus) and the tools to drive it;
- panels: the real panels people run, each on an X desktop of its own;
- wayland: headless compositors with their trays and shells;
- sound: tones, and what the private sound server heard;
- sni, xsmp: a StatusNotifierItem host and an X session manager of the suite's own;
- words: the program's titles, texts and log lines;
- clocktext: the time as the program writes it in each locale.
"""
