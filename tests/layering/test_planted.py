#!/usr/bin/env python3
"""The stack check finds each include planted in planted/ and nothing else."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import check  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
found = sorted(p.split(": ", 1)[0] for p in check(os.path.join(here, "planted")))
expected = ["dsp/core/BackInclude.h:3", "dsp/processing/SideInclude.cpp:2", "gui/canvas/UpInclude.h:3",
            "gui/config/Drawn.cpp:2", "gui/config/Drawn.cpp:3", "gui/source/Drawn.cpp:2",
            "gui/source/Drawn.cpp:3", "report/Toolkit.cpp:2"]
if found != expected:
    print("expected", expected, "found", found)
    sys.exit(1)
print("planted includes caught")
