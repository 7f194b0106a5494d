# try / except / else / finally in their combinations
def attempt(f):
    try:
        r = f()
    except ZeroDivisionError:
        return "zero"
    except (KeyError, IndexError) as e:
        return "lookup " + type(e).__name__
    except Exception as e:
        return "other " + type(e).__name__
    else:
        return "ok " + str(r)
    finally:
        log.append("finally")
log = []
print(attempt(lambda: 1 // 0), attempt(lambda: {}[1]), attempt(lambda: [][0]))
print(attempt(lambda: int("x") if False else 5), attempt(lambda: undefined))
print(log)

# the name bound by `except ... as` is cleared, however the clause ends
try:
    raise ValueError("v")
except ValueError as err:
    print("caught", err)
try:
    err
except NameError:
    print("err cleared")
def clause_returns():
    try:
        raise KeyError("k")
    except KeyError as e:
        return e.args
print(clause_returns())
for i in range(2):
    try:
        raise OSError(i)
    except OSError as e:
        if i == 0:
            continue
        break
print("loop done", i)

# bare except must be last; re-raise with bare raise
try:
    try:
        raise TypeError("inner")
    except:
        print("bare except")
        raise
except TypeError as e:
    print("re-raised", e)

# unmatched exceptions propagate through the handler
def unmatched():
    try:
        raise KeyError("x")
    except ValueError:
        return "wrong"
try:
    unmatched()
except KeyError:
    print("propagated")

# finally runs on return, break and continue; a return in finally wins
def ret_finally():
    try:
        return "body"
    finally:
        print("finally on return")
print(ret_finally())
def finally_overrides():
    try:
        return 1
    finally:
        return 2
print(finally_overrides())
for i in range(3):
    try:
        if i == 1:
            continue
        if i == 2:
            break
    finally:
        print("finally", i)
def nested_finally():
    out = []
    for i in range(3):
        try:
            try:
                if i == 1:
                    break
            finally:
                out.append("inner" + str(i))
        finally:
            out.append("outer" + str(i))
    return out
print(nested_finally())
def exc_in_finally():
    try:
        try:
            raise KeyError("first")
        finally:
            raise ValueError("second")
    except ValueError as e:
        return (e.args, e.__context__.args)
print(exc_in_finally())

# raise forms, chaining, context inside an except clause
try:
    raise ValueError
except ValueError as e:
    print("class raised", type(e).__name__, e.args)
try:
    try:
        1 // 0
    except ZeroDivisionError as e:
        raise RuntimeError("wrapped") from e
except RuntimeError as e:
    print(e, type(e.__cause__).__name__)
try:
    try:
        raise KeyError("a")
    except KeyError:
        {}["missing"]
except KeyError as e:
    print("context", type(e.__context__).__name__, e.__context__.args)
try:
    try:
        raise KeyError("a")
    except KeyError:
        raise IndexError("b")
except IndexError as e:
    print("explicit context", e.__context__.args)

# else runs only without exception
try:
    pass
except Exception:
    print("never")
else:
    print("else ran")

# assert
try:
    assert 1 == 2, "custom message"
except AssertionError as e:
    print("assert", e)
try:
    assert False
except AssertionError as e:
    print("assert args", e.args)
assert True, undefined_name
AssertionError = None
try:
    assert 0
except BaseException as e:
    print("builtin AssertionError", type(e).__name__)
del AssertionError

# exception objects in loops and generators
def gen():
    try:
        yield 1
        yield 2
    finally:
        print("gen finally")
g = gen()
for v in g:
    print("gen", v)
    break
g.close()
print("after gen")
