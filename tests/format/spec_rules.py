# One parser reads every format specifier: format(), the format method, f-strings
# (with the specifier given directly and as a nested field) agree on what each
# kind of value accepts and on what is an error. Errors are shown by type;
# their texts are the system's own (format_dialect).


class Celsius:
    def __init__(self, degrees):
        self.degrees = degrees

    def __repr__(self):
        return "Celsius(%r)" % self.degrees

    def __format__(self, spec):
        if spec.endswith("F"):
            return format(self.degrees * 9 / 5 + 32, spec[:-1] + "f") + " F"
        return format(self.degrees, spec) + " C"


class Plain:
    def __repr__(self):
        return "Plain()"


class Number(int):
    pass


class Label(str):
    def __format__(self, spec):
        return "<" + str(self) + ":" + spec + ">"


# Floats whose text is the same in single and double precision.
VALUES = [7, -42, 255, 0, True, False, 3.25, -0.5, "text", "é", Number(12), Label("lb"), Celsius(22.5),
          None, [1], Plain()]

SPECS = ["", "5", "<5", ">5", "^6", "=6", "*^7", "x<4", "<<5", ">>5", "^^5", "==6", "+", "-", " ", "#", "05", "0=5",
         "+05", ",", "_", ",d", "_x", "_b", "_o", "_X", ",x", "_n", ",c", ",s", ",%", "_e", ".3", "5.5",
         ".3f", ".1%", "e", "E", "g", "G", "f", "F", "%", "d", "n", "x", "X", "b", "o", "c", "s", "#x", "#o",
         "#b", "#X", "+c", "-c", " c", "#c", ".2c", "=5c", "+s", "#s", "=5s", ".2s", "5.1s", ",,", ",_", "_,",
         ".", ".f", "5.2.3f", "ff", "dd", "1_000", "é^5", "é<3", ".1F", "8.2F"]


def outcome(f):
    try:
        return repr(f())
    except (ValueError, TypeError, OverflowError) as e:
        return type(e).__name__


for value in VALUES:
    print("--", repr(value))
    for spec in SPECS:
        results = {outcome(lambda: format(value, spec)), outcome(lambda: ("{:" + spec + "}").format(value)),
                   outcome(lambda: "{:{}}".format(value, spec)), outcome(lambda: f"{value:{spec}}")}
        if spec == "":
            results.add(outcome(lambda: "{}".format(value)))
            results.add(outcome(lambda: f"{value}"))
        print(repr(spec), " | ".join(sorted(results)))

print("-- a big integer")
for spec in ("", "30", "<30", "^31", "+", "_", ",", "_x", "#o", "b", ".2", "c", "x<30", ",x"):
    print(repr(spec), outcome(lambda: format(2**100 + 1, spec)), outcome(lambda: f"{-2**70:{spec}}"))

print("-- conversions format the converted text")
print("{!s:>15}|{!r:>8}|{!s:>5}".format(Celsius(1), "x", None))
print(f"{Label('q')!s:*^6}", f"{Label('q')!r}", f"{Label('q')}")
