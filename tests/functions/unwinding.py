# Leaving blocks: return, break and continue through finally and with,
# exception chaining while handling, and re-raising.


def ret_finally(log):
    try:
        return "body"
    finally:
        log.append("finally")


log = []
print(ret_finally(log), log)


def ret_overridden():
    try:
        return 1
    finally:
        return 2


print(ret_overridden())


def nested_finally(log):
    try:
        try:
            return "inner"
        finally:
            log.append(1)
    finally:
        log.append(2)


log = []
print(nested_finally(log), log)


def loop_control():
    out = []
    for i in range(6):
        try:
            if i == 1:
                continue
            if i == 4:
                break
            out.append(i)
        finally:
            out.append("f")
    return out


print(loop_control())


def break_in_finally():
    for i in range(3):
        try:
            raise ValueError(i)
        finally:
            break
    return i


print(break_in_finally())


def while_else():
    n = 0
    while n < 3:
        n += 1
        try:
            if n == 5:
                break
        finally:
            pass
    else:
        return "else ran"
    return "broke"


print(while_else())


class_free = []


def return_from_loop_in_try():
    try:
        for x in [1, 2, 3]:
            for y in "ab":
                if x == 2 and y == "b":
                    return (x, y)
    finally:
        class_free.append("done")


print(return_from_loop_in_try(), class_free)


def chained():
    try:
        try:
            1 // 0
        except ZeroDivisionError:
            [].pop()
    except IndexError as e:
        return (type(e).__name__, type(e.__context__).__name__, e.__cause__)


print(chained())


def explicit_cause():
    try:
        try:
            {}["k"]
        except KeyError as k:
            raise ValueError("bad") from k
    except ValueError as e:
        return (type(e.__cause__).__name__, e.__suppress_context__)


print(explicit_cause())


def cause_none():
    try:
        try:
            1 // 0
        except ZeroDivisionError:
            raise ValueError("x") from None
    except ValueError as e:
        return (e.__cause__, e.__suppress_context__, type(e.__context__).__name__)


print(cause_none())


def reraise():
    try:
        try:
            raise KeyError("orig")
        except KeyError:
            raise
    except KeyError as e:
        return e.args


print(reraise())


def finally_reraises(log):
    try:
        try:
            raise ValueError("v")
        finally:
            log.append("cleanup")
    except ValueError as e:
        return e.args


log = []
print(finally_reraises(log), log)


def handler_then_more():
    results = []
    for i in range(3):
        try:
            if i % 2:
                raise ValueError(i)
            results.append(i)
        except ValueError as e:
            results.append(("caught", e.args[0]))
    return results


print(handler_then_more())


def deep(n):
    if n == 0:
        raise RuntimeError("bottom")
    try:
        deep(n - 1)
    finally:
        pass


try:
    deep(20)
except RuntimeError as e:
    print("from deep:", e)
