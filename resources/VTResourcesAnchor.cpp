// Anchor for the packaged resources.
