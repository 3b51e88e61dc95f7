// The phonekit library of the narrow-window layout.
