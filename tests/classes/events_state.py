# Programs organised around objects as a board program would be: an event
# bus with bound methods as handlers, a state machine whose transitions are
# class-level tables, a scheduler of task objects driven by generators, and
# an enumeration-like class whose members are instances made at class level.


class EventBus:
    def __init__(self):
        self.handlers = {}
        self.fired = 0

    def on(self, name, handler=None):
        def add(h):
            self.handlers.setdefault(name, []).append(h)
            return h
        return add(handler) if handler is not None else add

    def off(self, name, handler):
        self.handlers[name].remove(handler)

    def emit(self, name, *args, **kw):
        self.fired += 1
        return [h(*args, **kw) for h in self.handlers.get(name, [])]


class Display:
    def __init__(self, bus):
        self.lines = []
        bus.on("temp", self.show)
        bus.on("alarm", self.flash)

    def show(self, value, unit="C"):
        self.lines.append("%d%s" % (value, unit))
        return "shown"

    def flash(self, reason):
        self.lines.append("!" + reason)
        return "flashed"


class Logger:
    count = 0

    @classmethod
    def log(cls, *args, **kw):
        cls.count += 1
        return "log%d" % cls.count

    @staticmethod
    def ignore(*args, **kw):
        return None


bus = EventBus()
disp = Display(bus)
bus.on("temp", Logger.log)
bus.on("alarm", Logger.ignore)


@bus.on("temp")
def threshold(value, unit="C"):
    return "hot" if value > 30 else "ok"


print(bus.emit("temp", 21), bus.emit("temp", 35, unit="F"), bus.emit("alarm", "door"), bus.emit("none"))
bus.off("temp", Logger.log)
print(bus.emit("temp", 5), disp.lines, Logger.count, bus.fired)
print(disp.show == disp.show, disp.show.__name__ if hasattr(disp.show, "__name__") else "show", len(bus.handlers["temp"]))


class Machine:
    """A traffic light: transitions and actions live in class attributes."""

    transitions = {
        ("red", "timer"): "green",
        ("green", "timer"): "yellow",
        ("yellow", "timer"): "red",
        ("red", "fault"): "blink",
        ("green", "fault"): "blink",
        ("yellow", "fault"): "blink",
        ("blink", "reset"): "red",
    }
    durations = {"red": 30, "green": 25, "yellow": 5, "blink": 0}

    def __init__(self):
        self.state = "red"
        self.elapsed = 0
        self.trace = [self.state]

    def on_enter_blink(self):
        self.trace.append("(alarm)")

    def on_enter_red(self):
        self.elapsed += self.durations["red"]

    def handle(self, event):
        key = (self.state, event)
        if key not in self.transitions:
            raise ValueError("no transition from %s on %s" % key)
        self.state = self.transitions[key]
        self.trace.append(self.state)
        action = getattr(self, "on_enter_" + self.state, None)
        if action is not None:
            action()
        return self


class CountingMachine(Machine):
    durations = dict(Machine.durations, green=40)

    def __init__(self):
        super().__init__()
        self.events = 0

    def handle(self, event):
        self.events += 1
        return super().handle(event)

    def on_enter_green(self):
        self.elapsed += self.durations["green"]


mach = CountingMachine()
for ev in ["timer", "timer", "timer", "timer", "fault", "reset", "timer"]:
    mach.handle(ev)
print(mach.state, mach.trace, mach.elapsed, mach.events)
try:
    mach.handle("reset")
except ValueError as e:
    print(e)
print(Machine().handle("timer").handle("timer").state, Machine.durations["green"], CountingMachine.durations["green"])


class Task:
    def __init__(self, name, steps):
        self.name = name
        self.gen = self.run(steps)
        self.done = False
        self.result = None

    def run(self, steps):
        total = 0
        for i in range(steps):
            total += i
            yield "%s:%d" % (self.name, i)
        return total

    def step(self):
        try:
            return next(self.gen)
        except StopIteration as e:
            self.done = True
            self.result = e.value
            return None


class Scheduler:
    def __init__(self, *tasks):
        self.tasks = list(tasks)

    def __iter__(self):
        while self.tasks:
            for t in list(self.tasks):
                out = t.step()
                if t.done:
                    self.tasks.remove(t)
                    yield "%s done=%d" % (t.name, t.result)
                else:
                    yield out

    def __len__(self):
        return len(self.tasks)


sched = Scheduler(Task("a", 3), Task("b", 1), Task("c", 2))
print(len(sched))
print(list(sched))
print(len(sched), bool(sched))


class Color:
    members = []

    def __init__(self, name, rgb):
        self.name = name
        self.rgb = rgb
        Color.members.append(self)

    def __repr__(self):
        return "Color." + self.name

    def __iter__(self):
        return iter(self.rgb)

    @classmethod
    def by_name(cls, name):
        for m in cls.members:
            if m.name == name:
                return m
        raise KeyError(name)

    @property
    def hex(self):
        return "#" + "".join("%02x" % c for c in self.rgb)

    def mix(self, other):
        return tuple((a + b) // 2 for a, b in zip(self, other))


Color.RED = Color("RED", (255, 0, 0))
Color.GREEN = Color("GREEN", (0, 255, 0))
Color.BLUE = Color("BLUE", (0, 0, 255))
print(Color.members, Color.RED.hex, Color.by_name("BLUE") is Color.BLUE, list(Color.GREEN))
print(Color.RED.mix(Color.BLUE), max(Color.members, key=lambda c: c.rgb), [c.hex for c in Color.members])
try:
    Color.by_name("PINK")
except KeyError as e:
    print("KeyError", e.args)
r, g, b = Color.GREEN
print(r, g, b, sorted(dict(zip(("r", "g", "b"), Color.BLUE)).items()))
