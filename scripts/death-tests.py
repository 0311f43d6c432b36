#!/usr/bin/env python3
"""Prints Suite.Name of every GoogleTest test under tests/ whose body holds a death assertion."""
import re
from pathlib import Path

TEST = re.compile(r"^TEST(?:_F|_P)?\((\w+), *(\w+)\)", re.M)
DEATH = re.compile(r"\b(?:EXPECT|ASSERT)_(?:DEATH|EXIT|DEBUG_DEATH)\(")

for path in sorted((Path(__file__).resolve().parent.parent / "tests").rglob("*.cpp")):
    text = path.read_text(encoding="utf-8")
    starts = list(TEST.finditer(text))
    for i, here in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(text)
        if DEATH.search(text, here.end(), end):
            print(f"{here[1]}.{here[2]}")
