# Class-heavy simulation: a discrete-event model of a shop with tills,
# customers of several kinds and a priority queue of events, all as small
# classes with inheritance, properties, special methods and class counters.


class Rng:
    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 12) % n


class EventQueue:
    # a binary heap of events ordered by their __lt__
    def __init__(self):
        self.heap = []

    def __len__(self):
        return len(self.heap)

    def push(self, ev):
        h = self.heap
        h.append(ev)
        i = len(h) - 1
        while i > 0:
            parent = (i - 1) // 2
            if h[i] < h[parent]:
                h[i], h[parent] = h[parent], h[i]
                i = parent
            else:
                break

    def pop(self):
        h = self.heap
        top = h[0]
        last = h.pop()
        if h:
            h[0] = last
            i = 0
            n = len(h)
            while True:
                small = i
                for c in (2 * i + 1, 2 * i + 2):
                    if c < n and h[c] < h[small]:
                        small = c
                if small == i:
                    break
                h[i], h[small] = h[small], h[i]
                i = small
        return top


class Event:
    serial = 0

    def __init__(self, time):
        self.time = time
        Event.serial += 1
        self.order = Event.serial

    def __lt__(self, other):
        if self.time != other.time:
            return self.time < other.time
        return self.order < other.order


class Arrival(Event):
    def __init__(self, time, customer):
        Event.__init__(self, time)
        self.customer = customer

    def fire(self, shop):
        shop.arrive(self.customer, self.time)


class Departure(Event):
    def __init__(self, time, till):
        Event.__init__(self, time)
        self.till = till

    def fire(self, shop):
        shop.depart(self.till, self.time)


class Customer:
    created = 0

    def __init__(self, ident, items):
        self.ident = ident
        self.items = items
        self.arrived = 0
        Customer.created += 1

    def service_time(self):
        return 2 + self.items * 3

    def patience(self):
        return 40


class Hurried(Customer):
    def patience(self):
        return 12


class Bulk(Customer):
    def service_time(self):
        return Customer.service_time(self) + 10


class Till:
    def __init__(self, number, speed):
        self.number = number
        self.speed = speed
        self.queue = []
        self.busy_with = None
        self.served = 0
        self.busy_time = 0

    @property
    def length(self):
        return len(self.queue) + (1 if self.busy_with is not None else 0)

    def start(self, customer, now):
        self.busy_with = customer
        t = customer.service_time() * 10 // self.speed
        self.busy_time += t
        return Departure(now + t, self)


class Shop:
    def __init__(self, tills, rng):
        self.tills = tills
        self.rng = rng
        self.events = EventQueue()
        self.waits = 0
        self.left = 0
        self.kinds = {}

    def arrive(self, customer, now):
        self.schedule_arrival(now)
        customer.arrived = now
        till = min(self.tills, key=lambda t: (t.length, t.number))
        if till.length * 8 > customer.patience():
            self.left += 1
            return
        if till.busy_with is None:
            self.events.push(till.start(customer, now))
        else:
            till.queue.append(customer)

    def depart(self, till, now):
        done = till.busy_with
        till.served += 1
        name = type(done).__name__
        self.kinds[name] = self.kinds.get(name, 0) + 1
        till.busy_with = None
        if till.queue:
            nxt = till.queue.pop(0)
            self.waits += now - nxt.arrived
            self.events.push(till.start(nxt, now))

    def schedule_arrival(self, now):
        # arrivals are made one ahead, so the queue stays short
        if self.remaining == 0:
            return
        self.remaining -= 1
        now += 1 + self.rng.below(6)
        cls = (Customer, Customer, Hurried, Bulk)[self.rng.below(4)]
        self.events.push(Arrival(now, cls(self.remaining, 1 + self.rng.below(5))))

    def run(self, customers):
        self.remaining = customers
        self.schedule_arrival(0)
        fired = 0
        while len(self.events):
            self.events.pop().fire(self)
            fired += 1
        return fired


results = []
for r in range(6):
    shop = Shop([Till(i, 8 + 2 * i) for i in range(4)], Rng(99 + r))
    fired = shop.run(5000)
    results.append((fired, shop.left, shop.waits, sorted(shop.kinds.items()),
                    [t.served for t in shop.tills], sum(t.busy_time for t in shop.tills)))
for line in results:
    print(line)
print(Customer.created, Event.serial)
