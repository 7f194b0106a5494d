class C(B):
    X = const(4)
    def m(self):
        try:
            yield from g(errno.ENOENT)
        except E as e:
            raise
        finally:
            pass
