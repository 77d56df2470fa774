"""The README's examples of the program run as they stand, from a copy of
the checkout's layout, and write nothing outside build/ (the checkout stays
as git keeps it); the one-call form, quelb train and quelb predict."""

import re
import shlex
import subprocess

from conftest import ROOT


def example_lines():
    text = (ROOT / "README.md").read_text()
    section = text[text.index("\n## The command-line program\n"):]
    section = section[: section.index("\n## ", 1)]
    lines = []
    for block in re.findall(r"```sh\n(.*?)```", section, re.S):
        # The synopsis lines name their arguments in words and brackets.
        lines += [l for l in block.splitlines() if l.startswith("build/quelb ") and "[" not in l]
    return lines


def test_readme_program_examples(program, tmp_path):
    lines = example_lines()
    assert len(lines) >= 3, lines
    (tmp_path / "demo").symlink_to(ROOT / "demo")
    (tmp_path / "build").mkdir()
    for line in lines:
        words = shlex.split(line)
        run = subprocess.run([program, *words[1:]], cwd=tmp_path, capture_output=True, text=True)
        assert run.returncode == 0, (line, run.stderr)
        assert run.stderr == "", (line, run.stderr)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["build", "demo"]
    written = {p.name for p in (tmp_path / "build").iterdir()}
    # The program's model file is its own, not the Octave session's.
    assert "model.txt" not in written, written
    assert "predictions.txt" in written, written
