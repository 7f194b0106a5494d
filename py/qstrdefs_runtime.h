// Interned texts of the runtime that are not identifiers (one Q(text) per line).
