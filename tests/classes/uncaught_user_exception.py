# The report of an uncaught exception of a user class: its line shows the
# class name and the arguments (not the class's __str__), after the chain.


class SensorError(Exception):
    def __init__(self, pin, reading):
        super().__init__("bad reading", pin)
        self.reading = reading

    def __str__(self):
        return "never used by the report"


class Calibration(Exception):
    pass


def read(pin):
    try:
        {}[pin]
    except KeyError:
        raise Calibration("no table for pin %d" % pin)


def sample(pin):
    try:
        read(pin)
    except Calibration as e:
        raise SensorError(pin, -1) from e


print("sampling")
sample(7)
