# A tokenizer that reads text character by character and a recursive-descent
# evaluator over its tokens: integer expressions with variables, unary
# minus, parentheses, comparison and the usual precedence, one statement a
# line, as a small calculator language would be run.


class Token:
    def __init__(self, kind, text, value=0):
        self.kind = kind
        self.text = text
        self.value = value


def tokenize(src):
    tokens = []
    i = 0
    n = len(src)
    while i < n:
        c = src[i]
        if c == " ":
            i += 1
        elif "0" <= c <= "9":
            j = i
            v = 0
            while j < n and "0" <= src[j] <= "9":
                v = v * 10 + ord(src[j]) - 48
                j += 1
            tokens.append(Token("num", src[i:j], v))
            i = j
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (src[j].isalpha() or src[j].isdigit() or src[j] == "_"):
                j += 1
            tokens.append(Token("name", src[i:j]))
            i = j
        elif c in "<>=!" and i + 1 < n and src[i + 1] == "=":
            tokens.append(Token("op", src[i:i + 2]))
            i += 2
        elif c in "+-*/%()<>=":
            tokens.append(Token("op", c))
            i += 1
        else:
            raise ValueError("bad character " + c)
    tokens.append(Token("end", ""))
    return tokens


class Parser:
    def __init__(self, tokens, env):
        self.tokens = tokens
        self.pos = 0
        self.env = env

    def peek(self):
        return self.tokens[self.pos]

    def take(self):
        t = self.tokens[self.pos]
        self.pos += 1
        return t

    def expect(self, text):
        t = self.take()
        if t.text != text:
            raise SyntaxError("expected " + text)

    def statement(self):
        t = self.peek()
        if t.kind == "name" and self.tokens[self.pos + 1].text == "=":
            self.pos += 2
            v = self.comparison()
            self.env[t.text] = v
            return v
        return self.comparison()

    def comparison(self):
        left = self.sum()
        t = self.peek()
        if t.text in ("<", ">", "<=", ">=", "==", "!="):
            self.pos += 1
            right = self.sum()
            op = t.text
            if op == "<":
                return int(left < right)
            if op == ">":
                return int(left > right)
            if op == "<=":
                return int(left <= right)
            if op == ">=":
                return int(left >= right)
            if op == "==":
                return int(left == right)
            return int(left != right)
        return left

    def sum(self):
        v = self.product()
        while True:
            t = self.peek().text
            if t == "+":
                self.pos += 1
                v += self.product()
            elif t == "-":
                self.pos += 1
                v -= self.product()
            else:
                return v

    def product(self):
        v = self.unary()
        while True:
            t = self.peek().text
            if t == "*":
                self.pos += 1
                v *= self.unary()
            elif t == "/" or t == "%":
                self.pos += 1
                d = self.unary()
                if d == 0:
                    d = 7
                v = v // d if t == "/" else v % d
            else:
                return v

    def unary(self):
        if self.peek().text == "-":
            self.pos += 1
            return -self.unary()
        return self.primary()

    def primary(self):
        t = self.take()
        if t.kind == "num":
            return t.value
        if t.kind == "name":
            return self.env.get(t.text, 0)
        if t.text == "(":
            v = self.comparison()
            self.expect(")")
            return v
        raise SyntaxError("unexpected " + t.text)


class Gen:
    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 11) % n

    def expr(self, depth):
        k = self.below(10)
        if depth == 0 or k < 3:
            if k == 0:
                return "abcxyz"[self.below(6)]
            return str(self.below(1000))
        op = "+-*/%<"[self.below(6)] if k < 9 else "=="
        left = self.expr(depth - 1)
        right = self.expr(depth - 1)
        if op in ("<", "==") or self.below(3) == 0:
            return "(" + left + " " + op + " " + right + ")"
        if self.below(4) == 0:
            return "-" + left + op + right
        return left + " " + op + " " + right


gen = Gen(7)
program = []
for i in range(1500):
    e = gen.expr(3)
    program.append(("abcxyz"[(i // 3) % 6] + " = " + e) if i % 3 == 0 else e)
chars = sum(len(line) for line in program)

env = {}
total = 0
for rep in range(20):
    for line in program:
        v = Parser(tokenize(line), env).statement()
        total = (total + v) % 1000000007
print(len(program), chars, total, sorted(env.items()))
