#!/usr/bin/env python3
"""Checks README.md and docs/*.md: every relative link and picture resolves
(the file, and a #heading in it), every repository path named in inline code
exists, and every command in a fenced sh/console block names a program that
exists with options it has. Our own programs' options come from their --help;
one that is not built is reported as unchecked.

usage: check-docs.py [--root DIR] [--build DIR] [--require-built] [--self-test]

Exit codes: 0 all checked and sound, 1 something is wrong, 77 nothing wrong
but some commands could not be checked (a program not built).
Standard library only: it runs wherever the tests run.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77

# Our programs, by the path the documents use.
OWN_PROGRAMS = {
    "build/tools/orv_render", "build/tools/orv_demo", "build/tools/live/orv_live",
    "build/bench/orv_frame_bench", "build/bench/orv_soak", "build/bench/orv_compile_churn",
    "build/bench/orv_picture_diff", "build/tests/orv_program_texts",
}
# Commands of the other systems the install notes name; they cannot run here.
OTHER_SYSTEMS = {"xattr", "shasum", "setx", "Get-FileHash", "powershell"}
# Shell builtins and keywords: nothing to look up.
BUILTINS = {"cd", "export", "echo", "set", "source", ".", "true", "false", "for", "do", "done", "if", "then", "fi"}
# System programs whose options are checked against their --help too.
CHECKED_SYSTEM_PROGRAMS = {"cmake", "ctest"}
# Languages whose fenced blocks hold commands.
SHELL_LANGS = {"sh", "bash", "shell"}
CONSOLE_LANGS = {"console"}
# Folders that are made, not kept: paths into them are not repository paths.
MADE_DIRS = re.compile(r"^(build|out|dist)(-[\w-]+)?/")
README_MAX_LINES = 160
INSTALL_BY_LINE = 60
OPTION = re.compile(r"(?<![\w-])(--[A-Za-z0-9][\w-]*|-[A-Za-z])(?![\w-])")


class Report:
    def __init__(self):
        self.errors, self.unchecked = [], []

    def error(self, where, text):
        self.errors.append(f"{where}: {text}")

    def skip(self, where, text):
        self.unchecked.append(f"{where}: {text}")


def github_slug(heading, seen):
    """The anchor GitHub gives a heading: lower case, punctuation dropped,
    spaces as hyphens, a -N suffix for repeats."""
    text = re.sub(r"`([^`]*)`", r"\1", heading.strip())
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)  # a link's text only
    slug = re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")
    n = seen.get(slug, 0)
    seen[slug] = n + 1
    return slug if n == 0 else f"{slug}-{n}"


class Document:
    """One Markdown file split into prose lines and fenced blocks."""

    def __init__(self, path):
        self.path = path
        self.prose = []   # (line number, text)
        self.blocks = []  # (line number of the fence, language, [(line number, text)])
        self.anchors = set()
        self.indented = []  # line numbers of indented code blocks
        seen = {}
        fence = None
        last_nonblank = ""
        previous = ""
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            if fence:
                if line.strip().startswith(fence[0]) and line.strip().strip(fence[0][0]) == "":
                    self.blocks.append(fence[1:])
                    fence = None
                else:
                    fence[3].append((number, line))
                continue
            m = re.match(r"^\s*(```+|~~~+)\s*([\w+-]*)", line)
            if m:
                fence = [m.group(1), number, m.group(2).lower(), []]
                continue
            if line.startswith("    ") and previous.strip() == "" and last_nonblank and \
                    not last_nonblank.startswith((" ", "\t")) and not re.match(r"^([-*+]|\d+\.)\s", last_nonblank):
                self.indented.append(number)
            h = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
            if h:
                self.anchors.add(github_slug(h.group(1), seen))
            self.prose.append((number, line))
            if line.strip():
                last_nonblank = line
            previous = line
        if fence:
            self.blocks.append(fence[1:])
            self.unclosed = fence[1]
        else:
            self.unclosed = None


class Checker:
    def __init__(self, root, build, require_built):
        self.root = os.path.realpath(root)
        self.build = os.path.realpath(build) if build else os.path.join(self.root, "build")
        self.require_built = require_built
        self.report = Report()
        self.documents = {}
        self.help_options = {}

    def rel(self, path):
        return os.path.relpath(path, self.root)

    def document(self, path):
        path = os.path.realpath(path)
        if path not in self.documents:
            self.documents[path] = Document(path)
        return self.documents[path]

    def files(self):
        out = [os.path.join(self.root, "README.md")]
        docs = os.path.join(self.root, "docs")
        if os.path.isdir(docs):
            out += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
        return [p for p in out if os.path.isfile(p)]

    # ---- links, pictures and paths in prose

    def check_links(self, doc):
        where = self.rel(doc.path)
        if doc.unclosed:
            self.report.error(f"{where}:{doc.unclosed}", "fenced block never closed")
        for number in doc.indented:
            self.report.error(f"{where}:{number}", "indented code block: use a fenced block (```sh) so it is checked")
        for number, line in doc.prose:
            plain = re.sub(r"`[^`]*`", lambda m: "`" + "x" * (len(m.group(0)) - 2) + "`", line)
            targets = [m.group(1) for m in re.finditer(r"\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)", plain)]
            targets += re.findall(r"(?:src|href)=\"([^\"]+)\"", plain)
            targets += [m.group(1) for m in re.finditer(r"^\s*\[[^\]]+\]:\s*(\S+)", plain)]
            for target in targets:
                self.check_target(doc, f"{where}:{number}", target)
            for code in re.findall(r"`([^`]+)`", line):
                for word in code.split():
                    self.check_repo_path(f"{where}:{number}", word)

    def check_target(self, doc, where, target):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
            return  # http:, https:, mailto: ...
        path, _, anchor = target.partition("#")
        file = os.path.realpath(os.path.join(os.path.dirname(doc.path), path)) if path else doc.path
        if not file.startswith(self.root + os.sep) and file != self.root:
            self.report.error(where, f"link leaves the repository: {target}")
            return
        if not os.path.exists(file):
            self.report.error(where, f"broken link: {target} ({self.rel(file)} does not exist)")
            return
        if anchor:
            if not file.endswith(".md"):
                self.report.error(where, f"anchor into a file that is not Markdown: {target}")
            elif anchor not in self.document(file).anchors:
                self.report.error(where, f"broken anchor: {target} (no such heading in {self.rel(file)})")

    def check_repo_path(self, where, word):
        word = word.strip(".,;:()\"'")
        if "/" not in word or word.startswith(("/", "~", "-", "$", "./", "../")) or MADE_DIRS.match(word):
            return
        if re.search(r"[<>*%#$…{}\[\]=@\\]|\.\.\.|VERSION|NAME|_gen/", word):
            return  # a pattern or a placeholder, not a path
        top = word.split("/", 1)[0]
        if not os.path.isdir(os.path.join(self.root, top)):
            return  # not one of our folders (path/to/..., a URL's tail, a key)
        if not os.path.exists(os.path.join(self.root, word)):
            self.report.error(where, f"no such file in the repository: {word}")

    # ---- commands in fenced blocks

    def check_blocks(self, doc):
        where_doc = self.rel(doc.path)
        for fence_line, lang, lines in doc.blocks:
            if lang not in SHELL_LANGS | CONSOLE_LANGS:
                continue
            variables = {}
            for number, text in self.command_lines(lang, lines):
                self.check_command(f"{where_doc}:{number}", text, variables)

    @staticmethod
    def command_lines(lang, lines):
        """Joins continued lines; in console blocks only `$ ` lines are commands."""
        out, pending, start = [], "", 0
        for number, text in lines:
            if not pending:
                if lang in CONSOLE_LANGS:
                    if not text.startswith("$ "):
                        continue
                    text = text[2:]
                start = number
            if text.rstrip().endswith("\\"):
                pending += text.rstrip()[:-1] + " "
                continue
            out.append((start, pending + text))
            pending = ""
        if pending:
            out.append((start, pending))
        return out

    def check_command(self, where, text, variables):
        try:
            lexer = shlex.shlex(text, posix=True, punctuation_chars=True)
            lexer.whitespace_split = True
            lexer.commenters = "#"
            tokens = list(lexer)
        except ValueError as e:
            self.report.error(where, f"cannot read the command ({e}): {text.strip()}")
            return
        segment = []
        for token in tokens + [";"]:
            if token in {"&&", "||", "|", ";", "&"}:
                if segment:
                    self.check_segment(where, segment, variables)
                segment = []
            else:
                segment.append(token)

    def check_segment(self, where, tokens, variables):
        words, skip_next = [], False
        for token in tokens:
            if skip_next:
                skip_next = False
                continue
            if token in {">", ">>", "<", "2>", "&>"} or re.fullmatch(r"\d?>>?", token):
                skip_next = True  # a redirection's target
                continue
            m = re.fullmatch(r"\$\{?(\w+)\}?", token)
            if m and m.group(1) in variables:
                words += shlex.split(variables[m.group(1)])
            else:
                words.append(token)
        while words and re.fullmatch(r"[A-Za-z_]\w*=.*", words[0]):
            name, _, value = words.pop(0).partition("=")
            if not words:
                variables[name] = value  # a shell variable a later line expands
        if not words:
            return
        program, args = words[0], words[1:]
        if program in BUILTINS or program in OTHER_SYSTEMS:
            return
        if program in {"bash", "sh", "python3", "python"}:
            script = next((a for a in args if not a.startswith("-")), None)
            if script is None:
                return
            self.check_script(where, script, args[args.index(script) + 1:])
            return
        if program.startswith("build/") or program in {os.path.basename(p) for p in OWN_PROGRAMS}:
            self.check_own_program(where, program, args)
            return
        if "/" in program:
            path = os.path.join(self.root, program)
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                self.report.error(where, f"no such program in the repository: {program}")
            return
        if shutil.which(program) is None:
            self.report.error(where, f"unknown program: {program}")
        elif program in CHECKED_SYSTEM_PROGRAMS:
            options = self.system_options(program)
            for arg in args:
                option = arg.split("=", 1)[0]
                if OPTION.fullmatch(option) and options is not None and option not in options:
                    self.report.error(where, f"{program} has no option {option} (not in its --help)")

    def check_script(self, where, script, args):
        path = os.path.join(self.root, script)
        if not os.path.isfile(path):
            self.report.error(where, f"no such script: {script}")
            return
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if args and not args[0].startswith("-") and re.search(r'exec "\$@"', text):
            # A wrapper that runs the command it is given (e.g. on another GL context).
            self.check_segment(where, args, {})
            return
        known = set(OPTION.findall(text))
        receivers = [self.receiver(line) for line in text.split("\n") if '"$@"' in line]
        for arg in args:
            option = arg.split("=", 1)[0]
            if not OPTION.fullmatch(option) or option in known:
                continue
            # The script hands its arguments to a program: the option must be that program's.
            if not any(r and option in (self.system_options(r) or ()) for r in receivers):
                self.report.error(where, f"{script} knows no option {option}")
        self.check_build_arguments(where, args)

    @staticmethod
    def receiver(line):
        """The system program a script line hands "$@" to, if it is one."""
        words = line.strip().split()
        while words and re.fullmatch(r"[A-Za-z_]\w*=\S*", words[0]):
            words.pop(0)
        return words[0] if words and re.fullmatch(r"[\w.+-]+", words[0]) and shutil.which(words[0]) else None

    def system_options(self, program):
        """Options a system program's --help names (cmake's build mode too)."""
        if program not in self.help_options:
            text = ""
            for extra in (["--help"], ["--build"]) if program == "cmake" else (["--help"],):
                try:
                    run = subprocess.run([program] + extra, capture_output=True, text=True, timeout=20,
                                         errors="replace", cwd=tempfile.gettempdir())
                    text += run.stdout + run.stderr
                except (OSError, subprocess.TimeoutExpired):
                    pass
            self.help_options[program] = set(OPTION.findall(text)) or None
        return self.help_options[program]

    def check_own_program(self, where, program, args):
        if not program.startswith("build/"):
            program = next(p for p in OWN_PROGRAMS if os.path.basename(p) == program)
        binary = os.path.join(self.build, program[len("build/"):])
        if program not in OWN_PROGRAMS:
            self.report.error(where, f"not one of our programs: {program}")
            return
        if not os.access(binary, os.X_OK):
            message = f"{program} is not built in {self.build}: its options are unchecked"
            (self.report.error if self.require_built else self.report.skip)(where, message)
            return
        self.check_build_arguments(where, args)
        wanted = [a.split("=", 1)[0] for a in args if OPTION.fullmatch(a.split("=", 1)[0])]
        if not wanted:
            return
        options = self.options_of(where, program, binary)
        for option in wanted:
            if options is not None and option not in options:
                self.report.error(where, f"{os.path.basename(program)} has no option {option} (not in its --help)")

    def check_build_arguments(self, where, args):
        """Files of the build named as arguments (a plugin library, a program) must be there."""
        for arg in args:
            value = arg.split("=", 1)[1] if arg.startswith("-") and "=" in arg else arg
            if not value.startswith("build/") or re.search(r"[<>*%]", value):
                continue
            if not os.path.exists(os.path.join(self.build, value[len("build/"):])):
                message = f"{value} is not in {self.build}"
                (self.report.error if self.require_built else self.report.skip)(where, message)

    def options_of(self, where, program, binary):
        if program not in self.help_options:
            env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
            with tempfile.TemporaryDirectory() as scratch:  # whatever it writes stays out of the tree
                try:
                    run = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=20, env=env,
                                         errors="replace", cwd=scratch)
                    text = run.stdout + run.stderr
                except subprocess.TimeoutExpired:
                    text = ""
            found = set(OPTION.findall(text)) if re.search(r"usage", text, re.I) else set()
            self.help_options[program] = found or None
            if not found:
                self.report.error(where, f"{program} --help shows no usage: cannot check its options")
        return self.help_options[program]

    def check_front_door(self):
        """The README stays a page a VJ reads in a minute, with Install on its first screen."""
        readme = os.path.join(self.root, "README.md")
        if not os.path.isfile(readme):
            self.report.error("README.md", "missing")
            return
        with open(readme, encoding="utf-8") as f:
            lines = f.read().split("\n")
        if len(lines) - 1 > README_MAX_LINES:
            self.report.error("README.md", f"{len(lines) - 1} lines, more than {README_MAX_LINES}: move detail to docs/")
        install = next((n for n, l in enumerate(lines, 1) if re.match(r"^##\s+Install\b", l)), None)
        if install is None or install > INSTALL_BY_LINE:
            self.report.error("README.md", f"no '## Install' heading by line {INSTALL_BY_LINE}")

    def run(self):
        self.check_front_door()
        documents = [self.document(p) for p in self.files()]
        for doc in documents:
            self.check_links(doc)
            self.check_blocks(doc)
        return documents


def check(root, build, require_built, quiet=False):
    checker = Checker(root, build, require_built)
    documents = checker.run()
    report = checker.report
    if not quiet:
        for line in report.errors:
            print("FAIL " + line)
        for line in report.unchecked:
            print("UNCHECKED " + line)
        commands = sum(len(Checker.command_lines(lang, lines)) for d in documents for _, lang, lines in d.blocks
                       if lang in SHELL_LANGS | CONSOLE_LANGS)
        print(f"docs: {len(documents)} files, {commands} commands, "
              f"{len(checker.help_options)} programs' --help read; "
              f"{len(report.errors)} problems, {len(report.unchecked)} unchecked")
    if report.errors:
        return 1
    return SKIPPED if report.unchecked else 0


def self_test():
    """Feeds the checker small documents with one fault each; every fault must fail it."""
    fake_program = "#!/bin/sh\necho 'usage: orv_render [options]\n  --size WxH\n  -p, --param NAME=VALUE'\n"
    good = ("# Top\n\n## Install\n\nSee [the other](docs/other.md#a-heading) and [top](#top).\n\n"
            "```sh\nbash scripts/run.sh --fast\nbuild/tools/orv_render in.png out.png -p Size=1 --size 8x8\n```\n")
    faults = {
        "broken link": "[x](docs/missing.md)\n",
        "broken anchor": "[x](docs/other.md#no-such-heading)\n",
        "broken picture": "![x](docs/images/missing.png)\n",
        "missing script": "```sh\nbash scripts/missing.sh\n```\n",
        "unknown script option": "```sh\nbash scripts/run.sh --slow\n```\n",
        "unknown program option": "```sh\nbuild/tools/orv_render in.png out.png --no-such-option\n```\n",
        "unknown short option": "```console\n$ build/tools/orv_render -z\noutput line\n```\n",
        "unknown program": "```sh\nno-such-program-anywhere --x\n```\n",
        "missing repository path": "The file `scripts/gone.sh` does it.\n",
        "indented code block": "Text.\n\n    build/tools/orv_render --size 8x8\n",
        "README too long": "Line.\n" * README_MAX_LINES,
    }
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        def tree(extra):
            root = os.path.join(tmp, f"t{len(os.listdir(tmp))}")
            os.makedirs(os.path.join(root, "docs"))
            os.makedirs(os.path.join(root, "scripts"))
            os.makedirs(os.path.join(root, "build", "tools"))
            with open(os.path.join(root, "README.md"), "w") as f:
                f.write(good + "\n" + extra)
            with open(os.path.join(root, "docs", "other.md"), "w") as f:
                f.write("# Other\n\n## A heading\n")
            with open(os.path.join(root, "scripts", "run.sh"), "w") as f:
                f.write("#!/bin/sh\n[ \"$1\" = --fast ]\n")
            binary = os.path.join(root, "build", "tools", "orv_render")
            with open(binary, "w") as f:
                f.write(fake_program)
            os.chmod(binary, 0o755)
            return root

        status = check(tree(""), None, True, quiet=True)
        if status != 0:
            print(f"self-test FAIL: a sound tree gives {status}, not 0")
            failures += 1
        for name, extra in faults.items():
            status = check(tree(extra), None, True, quiet=True)
            if status != 1:
                print(f"self-test FAIL: {name} gives {status}, not 1")
                failures += 1
        root = tree("")
        os.remove(os.path.join(root, "build", "tools", "orv_render"))
        status = check(root, None, False, quiet=True)
        if status != SKIPPED:
            print(f"self-test FAIL: a program not built gives {status}, not {SKIPPED} (unchecked)")
            failures += 1
    print(f"self-test: {len(faults) + 2 - failures} of {len(faults) + 2} cases as expected")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=here, help="the repository (default: this script's)")
    parser.add_argument("--build", help="the build folder the documents' build/ stands for (default: ROOT/build)")
    parser.add_argument("--require-built", action="store_true",
                        help="a program or file of the build that is missing is a failure, not unchecked")
    parser.add_argument("--self-test", action="store_true", help="check the checker on broken documents")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    return check(args.root, args.build, args.require_built)


if __name__ == "__main__":
    sys.exit(main())
