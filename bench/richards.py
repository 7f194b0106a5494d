# Richards: a small operating-system kernel simulation. Six tasks (idle,
# worker, two handlers, two devices) pass packets through a priority
# scheduler; the counts of queued packets and of holds are the checksum.
I_IDLE, I_WORK, I_HANDLER_A, I_HANDLER_B, I_DEV_A, I_DEV_B = range(6)
K_DEV, K_WORK = 1000, 1001
BUF_SIZE = 4


class Packet:
    def __init__(self, link, ident, kind):
        self.link = link
        self.ident = ident
        self.kind = kind
        self.datum = 0
        self.data = [0] * BUF_SIZE

    def append_to(self, queue):
        self.link = None
        if queue is None:
            return self
        p = queue
        while p.link is not None:
            p = p.link
        p.link = self
        return queue


class Kernel:
    def __init__(self):
        self.tasks = [None] * 6
        self.current = None
        self.current_id = 0
        self.queued = 0
        self.holds = 0
        self.chain = None

    def find(self, ident):
        return self.tasks[ident]

    def hold_current(self):
        self.holds += 1
        t = self.current
        t.held = True
        return t.link

    def wait_current(self):
        self.current.waiting = True
        return self.current

    def release(self, ident):
        t = self.find(ident)
        t.held = False
        if t.priority > self.current.priority:
            return t
        return self.current

    def send(self, pkt):
        t = self.find(pkt.ident)
        self.queued += 1
        pkt.link = None
        pkt.ident = self.current_id
        return t.enqueue(pkt, self.current)

    def schedule(self):
        t = self.chain
        while t is not None:
            if t.held or (t.waiting and t.input is None):
                t = t.link
                continue
            self.current = t
            self.current_id = t.ident
            pkt = None
            if t.waiting:
                pkt = t.input
                t.input = pkt.link
                t.waiting = False
            t = t.run(pkt)


class Task:
    def __init__(self, kernel, ident, priority, queue, waiting=True):
        self.kernel = kernel
        self.ident = ident
        self.priority = priority
        self.input = queue
        self.waiting = waiting
        self.held = False
        self.link = kernel.chain
        kernel.chain = self
        kernel.tasks[ident] = self

    def enqueue(self, pkt, current):
        if self.input is None:
            self.input = pkt
            if self.priority > current.priority:
                return self
        else:
            self.input = pkt.append_to(self.input)
        return current


class IdleTask(Task):
    def __init__(self, kernel, count):
        Task.__init__(self, kernel, I_IDLE, 0, None, False)
        self.seed = 1
        self.count = count

    def run(self, pkt):
        k = self.kernel
        self.count -= 1
        if self.count == 0:
            return k.hold_current()
        if self.seed & 1 == 0:
            self.seed >>= 1
            return k.release(I_DEV_A)
        self.seed = (self.seed >> 1) ^ 0xD008
        return k.release(I_DEV_B)


class WorkTask(Task):
    def __init__(self, kernel, queue):
        Task.__init__(self, kernel, I_WORK, 1000, queue)
        self.dest = I_HANDLER_A
        self.letter = 0

    def run(self, pkt):
        k = self.kernel
        if pkt is None:
            return k.wait_current()
        self.dest = I_HANDLER_B if self.dest == I_HANDLER_A else I_HANDLER_A
        pkt.ident = self.dest
        pkt.datum = 0
        data = pkt.data
        for i in range(BUF_SIZE):
            self.letter += 1
            if self.letter > 26:
                self.letter = 1
            data[i] = self.letter
        return k.send(pkt)


class HandlerTask(Task):
    def __init__(self, kernel, ident, priority, queue):
        Task.__init__(self, kernel, ident, priority, queue)
        self.work = None
        self.devices = None

    def run(self, pkt):
        k = self.kernel
        if pkt is not None:
            if pkt.kind == K_WORK:
                self.work = pkt.append_to(self.work)
            else:
                self.devices = pkt.append_to(self.devices)
        work = self.work
        if work is not None:
            n = work.datum
            if n >= BUF_SIZE:
                self.work = work.link
                return k.send(work)
            dev = self.devices
            if dev is not None:
                self.devices = dev.link
                dev.datum = work.data[n]
                work.datum = n + 1
                return k.send(dev)
        return k.wait_current()


class DeviceTask(Task):
    def __init__(self, kernel, ident, priority):
        Task.__init__(self, kernel, ident, priority, None)
        self.pending = None

    def run(self, pkt):
        k = self.kernel
        if pkt is None:
            p = self.pending
            if p is None:
                return k.wait_current()
            self.pending = None
            return k.send(p)
        self.pending = pkt
        return k.hold_current()


def run_kernel(count):
    k = Kernel()
    IdleTask(k, count)
    wq = Packet(None, I_WORK, K_WORK)
    wq = Packet(wq, I_WORK, K_WORK)
    WorkTask(k, wq)
    for handler, dev in ((I_HANDLER_A, I_DEV_A), (I_HANDLER_B, I_DEV_B)):
        q = Packet(None, dev, K_DEV)
        q = Packet(q, dev, K_DEV)
        q = Packet(q, dev, K_DEV)
        HandlerTask(k, handler, 2000 + handler, q)
    DeviceTask(k, I_DEV_A, 4000)
    DeviceTask(k, I_DEV_B, 5000)
    k.schedule()
    return k.queued, k.holds


results = [run_kernel(8000 + 2000 * r) for r in range(6)]
print(results)
print(sum(q + h for q, h in results))
