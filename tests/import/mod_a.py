print('loading mod_a')
value = 41 + 1


def double(x):
    return 2 * x
