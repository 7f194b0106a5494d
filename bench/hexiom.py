# Hexiom: a tile-placing puzzle on a hexagonal board. Each tile carries the
# number of occupied cells that must surround it; the solver places a given
# set of tiles by backtracking with bounds on every neighbourhood and counts
# all the solutions of several generated puzzles.


class HexBoard:
    def __init__(self, radius):
        self.cells = []
        index = {}
        for r in range(-radius, radius + 1):
            for q in range(-radius, radius + 1):
                if abs(q + r) <= radius:
                    index[(q, r)] = len(self.cells)
                    self.cells.append((q, r))
        self.neighbours = []
        for q, r in self.cells:
            near = []
            for dq, dr in ((1, 0), (-1, 0), (0, 1), (0, -1), (1, -1), (-1, 1)):
                j = index.get((q + dq, r + dr))
                if j is not None:
                    near.append(j)
            self.neighbours.append(near)


class Puzzle:
    def __init__(self, board, occupied):
        self.board = board
        n = len(board.cells)
        self.counts = [0] * 7
        for i in range(n):
            if occupied[i]:
                v = sum(1 for j in board.neighbours[i] if occupied[j])
                self.counts[v] += 1
        self.empties = n - sum(self.counts)


UNDECIDED = -2
HOLE = -1


class Solver:
    def __init__(self, puzzle):
        self.board = puzzle.board
        self.counts = puzzle.counts[:]
        self.holes = puzzle.empties
        self.assign = [UNDECIDED] * len(self.board.cells)
        self.solutions = 0
        self.nodes = 0

    def fits(self, i):
        assign = self.assign
        nbrs = self.board.neighbours
        for j in [i] + nbrs[i]:
            v = assign[j]
            if v < 0:
                continue
            occ = und = 0
            for k in nbrs[j]:
                a = assign[k]
                if a >= 0:
                    occ += 1
                elif a == UNDECIDED:
                    und += 1
            if occ > v or occ + und < v:
                return False
        return True

    def solve(self, i):
        self.nodes += 1
        if i == len(self.assign):
            self.solutions += 1
            return
        assign = self.assign
        if self.holes > 0:
            self.holes -= 1
            assign[i] = HOLE
            if self.fits(i):
                self.solve(i + 1)
            self.holes += 1
        counts = self.counts
        limit = len(self.board.neighbours[i])
        for v in range(limit + 1):
            if counts[v]:
                counts[v] -= 1
                assign[i] = v
                if self.fits(i):
                    self.solve(i + 1)
                counts[v] += 1
        assign[i] = UNDECIDED


def layout(n, seed, holes):
    state = seed
    occupied = [True] * n
    left = holes
    while left:
        state = (state * 69069 + 1) & 0xFFFFFFFF
        i = (state >> 16) % n
        if occupied[i]:
            occupied[i] = False
            left -= 1
    return occupied


board = HexBoard(2)
results = []
total_nodes = 0
for seed in (4, 5, 12, 16, 22):
    puzzle = Puzzle(board, layout(len(board.cells), seed, 5 + seed % 4))
    solver = Solver(puzzle)
    solver.solve(0)
    results.append(solver.solutions)
    total_nodes += solver.nodes
print(results)
print(total_nodes)
