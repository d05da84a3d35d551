"""flitool's bash completion, as written by the build, in a bash whose
completion helpers are stand-ins that say what they were asked to complete:

    test_completion.py COMPLETION
"""
import subprocess
import sys

COMPLETION = sys.argv[1]

# The helpers of the bash-completion package that the script calls: the
# words of the line as that package splits them (with -s, "--opt=value" is
# split into the option and its value), and a file completion that answers
# with its own arguments.
STANDINS = r'''
_init_completion() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${words[cword]}
    prev=${words[cword - 1]}
    split=false
    if [[ $1 == -s && $cur == --?*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
        split=true
    fi
}
_filedir() { COMPREPLY=("FILES $*"); }
compopt() { :; }
complete() { :; }
'''

ANIMATION = "FILES @(fli|flc|FLI|FLC)"
PICTURE = "FILES @(png|gif|PNG|GIF)"

# The words before the cursor, the word being completed, and what must be
# offered (all of it) or must not be.
CASES = [
    ("", "", {"info", "export", "make", "convert", "demo", "bench", "--help", "--version"}, set()),
    ("-q", "", {"make", "info"}, set()),
    ("make", "--o", {"--output"}, set()),
    ("make", "--", {"--output", "--speed", "--delay-ms", "--format", "--quiet", "--verbose"},
     {"--scale", "--loops"}),
    ("make --output", "", {ANIMATION}, set()),
    ("make -o", "", {ANIMATION}, set()),
    ("make", "--output=", {ANIMATION}, set()),
    ("make", "--output=an", {ANIMATION}, set()),
    ("make --format", "", {"fli", "flc"}, set()),
    ("make --speed", "", set(), {PICTURE, ANIMATION}),
    ("make -o out.fli", "", {PICTURE}, set()),
    ("make --output out.flc a.png", "", {PICTURE}, set()),
    ("export", "", {ANIMATION}, set()),
    ("export a.fli", "", {"FILES -d"}, set()),
    ("export --scale 2 a.fli", "", {"FILES -d"}, set()),
    ("export a.fli --gif", "", {"FILES @(gif|GIF)"}, set()),
    ("export", "--", {"--scale", "--gif"}, {"--output"}),
    ("info a.fli", "", {ANIMATION}, set()),
    ("info", "--", {"--quiet", "--verbose", "--help"}, {"--output"}),
    ("convert a.flc", "", {ANIMATION}, set()),
    ("demo", "", {"FILES @(fli|FLI)"}, set()),
    ("bench --loops", "", set(), {ANIMATION}),
]


def offered(before, word):
    words = ["flitool"] + before.split() + [word]
    script = (STANDINS + f"source {COMPLETION!r}\n"
              + "COMP_WORDS=(" + " ".join(f"'{w}'" for w in words) + ")\n"
              + f"COMP_CWORD={len(words) - 1}\n"
              + "COMPREPLY=()\n_flitool\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n")
    r = subprocess.run(["bash", "--norc", "--noprofile", "-O", "extglob", "-c", script],
                       capture_output=True, text=True, timeout=30)
    if r.returncode != 0 or r.stderr:
        raise AssertionError(f"{before!r} {word!r}: status {r.returncode}: {r.stderr}")
    return {line for line in r.stdout.split("\n") if line}


def main():
    failures = []
    for before, word, wanted, unwanted in CASES:
        got = offered(before, word)
        if not wanted <= got or got & unwanted:
            failures.append(f"flitool {before} {word}|: offered {sorted(got)}, "
                            f"wanted {sorted(wanted)}, not {sorted(unwanted)}")
    if failures:
        raise AssertionError("\n".join(failures))
    print(f"{len(CASES)} completions as expected")


if __name__ == "__main__":
    main()
