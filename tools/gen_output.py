"""Writing the build's generated files."""

import os


def write_if_changed(path, content):
    """Writes content (str) to path as UTF-8 unless the file already holds
    exactly that, so that the build does not rebuild what depends on it.
    The file is replaced in one step (a build stopped halfway never leaves
    half a file). Returns whether it wrote."""
    data = content.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except FileNotFoundError:
        pass
    d = os.path.dirname(path)
    if d:
        os.makedirs(d, exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    return True
