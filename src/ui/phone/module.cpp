// The phone library of the narrow-window layout.
