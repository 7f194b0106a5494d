# Go: a Monte Carlo tree search player on a 7x7 board. Random playouts
# (captures, suicide and ko rules, no filling of one's own eyes, area
# scoring) feed a search tree whose choice uses integer scores only, so
# every interpreter takes the same path. The chosen moves are the checksum.
SIZE = 7
W = SIZE + 2
EMPTY, BLACK, WHITE, EDGE = 0, 1, 2, 3
PASS = -1
KOMI2 = 9  # komi 4.5, doubled


class Rng:
    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 10) % n


def isqrt(n):
    if n < 2:
        return n
    x = n
    y = (x + 1) // 2
    while y < x:
        x = y
        y = (x + n // x) // 2
    return x


class Board:
    def __init__(self):
        self.cells = [EDGE] * (W * W)
        for y in range(SIZE):
            for x in range(SIZE):
                self.cells[(y + 1) * W + x + 1] = EMPTY
        self.to_move = BLACK
        self.ko = None
        self.passes = 0
        self.moves = 0

    def copy(self):
        b = object.__new__(Board)
        b.cells = self.cells[:]
        b.to_move = self.to_move
        b.ko = self.ko
        b.passes = self.passes
        b.moves = self.moves
        return b

    def points(self):
        return [(y + 1) * W + x + 1 for y in range(SIZE) for x in range(SIZE)]

    def group(self, pos):
        cells = self.cells
        colour = cells[pos]
        stones = [pos]
        seen = {pos}
        libs = set()
        i = 0
        while i < len(stones):
            p = stones[i]
            i += 1
            for q in (p - 1, p + 1, p - W, p + W):
                c = cells[q]
                if c == EMPTY:
                    libs.add(q)
                elif c == colour and q not in seen:
                    seen.add(q)
                    stones.append(q)
        return stones, libs

    def is_eye(self, pos, colour):
        cells = self.cells
        for q in (pos - 1, pos + 1, pos - W, pos + W):
            c = cells[q]
            if c != colour and c != EDGE:
                return False
        return True

    def legal(self, pos, colour):
        cells = self.cells
        if cells[pos] != EMPTY or pos == self.ko:
            return False
        other = 3 - colour
        for q in (pos - 1, pos + 1, pos - W, pos + W):
            c = cells[q]
            if c == EMPTY:
                return True
            if c == colour:
                if len(self.group(q)[1]) > 1:
                    return True
            elif c == other:
                if len(self.group(q)[1]) == 1:
                    return True
        return False

    def play(self, pos):
        colour = self.to_move
        self.to_move = 3 - colour
        self.moves += 1
        if pos == PASS:
            self.passes += 1
            self.ko = None
            return 0
        self.passes = 0
        cells = self.cells
        cells[pos] = colour
        other = 3 - colour
        captured = []
        for q in (pos - 1, pos + 1, pos - W, pos + W):
            if cells[q] == other:
                stones, libs = self.group(q)
                if not libs:
                    for s in stones:
                        cells[s] = EMPTY
                    captured.extend(stones)
        self.ko = None
        if len(captured) == 1:
            stones, libs = self.group(pos)
            if len(stones) == 1 and len(libs) == 1:
                self.ko = captured[0]
        return len(captured)

    def random_move(self, rng, empties):
        colour = self.to_move
        n = len(empties)
        start = rng.below(n) if n else 0
        for k in range(n):
            pos = empties[(start + k) % n]
            if self.cells[pos] == EMPTY and not self.is_eye(pos, colour) and self.legal(pos, colour):
                return pos
        return PASS

    def score(self):
        cells = self.cells
        black = white = 0
        for pos in self.points():
            c = cells[pos]
            if c == BLACK:
                black += 1
            elif c == WHITE:
                white += 1
            else:
                near = 0
                for q in (pos - 1, pos + 1, pos - W, pos + W):
                    near |= cells[q]
                near &= 3
                if near == BLACK:
                    black += 1
                elif near == WHITE:
                    white += 1
        return black, white

    def black_wins(self):
        black, white = self.score()
        return black * 2 > white * 2 + KOMI2


def playout(board, rng):
    empties = [p for p in board.points() if board.cells[p] == EMPTY]
    while board.passes < 2 and board.moves < 120:
        pos = board.random_move(rng, empties)
        board.play(pos)
        if pos != PASS:
            empties = [p for p in empties if board.cells[p] == EMPTY]
            if len(empties) < 8:
                empties = [p for p in board.points() if board.cells[p] == EMPTY]
    return board.black_wins()


class Node:
    def __init__(self, move, parent):
        self.move = move
        self.parent = parent
        self.children = None
        self.wins = 0
        self.visits = 0

    def expand(self, board):
        self.children = [Node(p, self) for p in board.points() if board.legal(p, board.to_move)]

    def select(self):
        best = None
        best_score = -1
        explore = isqrt(self.visits * 2000000)
        for c in self.children:
            if c.visits == 0:
                return c
            score = c.wins * 1000 // c.visits + explore // c.visits
            if score > best_score:
                best, best_score = c, score
        return best


def search(root_board, playouts, rng):
    root = Node(None, None)
    root.expand(root_board)
    for _ in range(playouts):
        node = root
        board = root_board.copy()
        while node.children:
            node = node.select()
            board.play(node.move)
        if node.visits > 0 and node.children is None:
            node.expand(board)
            if node.children:
                node = node.children[0]
                board.play(node.move)
        mover = 3 - board.to_move
        black_won = playout(board, rng)
        while node is not None:
            node.visits += 1
            won = black_won if mover == BLACK else not black_won
            if won:
                node.wins += 1
            mover = 3 - mover
            node = node.parent
    if not root.children:
        return PASS, 0
    best = max(root.children, key=lambda c: (c.visits, -c.move))
    return best.move, best.visits


def coords(pos):
    if pos == PASS:
        return "pass"
    return "%s%d" % ("ABCDEFG"[pos % W - 1], pos // W)


rng = Rng(2024)
board = Board()
game = []
for turn in range(3):
    move, visits = search(board, 100, rng)
    board.play(move)
    game.append("%s:%d" % (coords(move), visits))
print(" ".join(game))
print(board.score())
