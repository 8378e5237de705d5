// Keeps the archive non-empty while its object libraries fill it.
