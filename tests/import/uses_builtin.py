def get():
    return shared_by_builtins
