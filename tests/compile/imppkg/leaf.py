# fixture submodule for imports.py
from . import pkg_value as parent_value
from .inner import deep
name = "leaf"
def info():
    return name + ":" + parent_value + ":" + deep.where
