"""The synopsis of flitool's manual page names the same commands and usage
lines, in the same order, as the tool's own help, which comes from its
command table:

    test_manual_synopsis.py FLITOOL MANPAGE
"""
import re
import shlex
import subprocess
import sys

FLITOOL, MANPAGE = sys.argv[1:3]


def run(*args):
    r = subprocess.run([FLITOOL, *args], capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        raise AssertionError(f"flitool {' '.join(args)}: status {r.returncode}: {r.stderr}")
    return r.stdout


def tool_usage_lines():
    """Every "flitool COMMAND ..." usage line of `flitool COMMAND --help`,
    for the commands that `flitool --help` lists."""
    help_text = run("--help")
    listed = help_text.split("\nCommands:\n", 1)[1].split("\n\n", 1)[0]
    commands = []
    for line in listed.split("\n"):
        m = re.match(r"  ([a-z]+) ", line)
        if m and m.group(1) not in commands:
            commands.append(m.group(1))
    lines = []
    for command in commands:
        for line in run(command, "--help").split("\n"):
            m = re.match(r"(?:usage:|      ) (flitool .*)", line)
            if m:
                lines.append(m.group(1))
            elif lines and not line:
                break
    return lines


def roff_text(request):
    """The text of one line of roff: font requests give their words, the
    alternating ones (.RB, .IR, ...) join theirs without a space."""
    if not request.startswith("."):
        return request
    name, _, rest = request[1:].partition(" ")
    words = shlex.split(rest.replace("\\", "\\\\"))
    if name in ("B", "I", "R"):
        return " ".join(words)
    if re.fullmatch(r"[BIR]{2}", name):
        return "".join(words)
    raise AssertionError(f"unexpected request in the synopsis: {request}")


def manual_synopsis():
    with open(MANPAGE) as f:
        page = f.read()
    section = page.split("\n.SH SYNOPSIS\n", 1)[1].split("\n.SH ", 1)[0]
    lines, words = [], []
    for request in section.split("\n") + [".br"]:
        if request == ".br":
            lines.append(re.sub(r"\s+", " ", " ".join(words)).strip())
            words = []
        else:
            words.append(roff_text(request).replace("\\-", "-"))
    return lines


def main():
    tool = tool_usage_lines()
    manual = [line for line in manual_synopsis() if re.match(r"flitool [a-z]", line)]
    if tool != manual:
        raise AssertionError("the manual's synopsis differs from the tool's usage lines:\n"
                             "manual:\n  " + "\n  ".join(manual) + "\ntool:\n  " +
                             "\n  ".join(tool))
    print(f"{len(tool)} usage lines agree")


if __name__ == "__main__":
    main()
