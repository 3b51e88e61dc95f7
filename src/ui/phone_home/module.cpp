// The phone_home library of the narrow-window layout.
