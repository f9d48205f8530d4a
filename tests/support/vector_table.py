"""The command line of a script that computes a committed table of expected
values: with no argument it prints the table, with --check FILE it exits 1
when FILE no longer holds exactly what the script computes."""
import sys


def run(argv, table, script, usage):
    text = table()
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], encoding="ascii") as committed:
            if committed.read() != text:
                print("%s differs from what %s computes" % (argv[2], script))
                return 1
        return 0
    if len(argv) != 1:
        print(usage)
        return 2
    sys.stdout.write(text)
    return 0
