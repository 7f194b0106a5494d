# fixture submodule for imports.py
sib = "sibling"
