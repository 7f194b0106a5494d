# An uncaught exception is reported with its traceback; the status is 1.
def inner():
    raise ValueError('boom')


def outer():
    inner()


print('start')
outer()
