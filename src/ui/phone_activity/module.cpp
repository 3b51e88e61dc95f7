// The phone_activity library of the narrow-window layout.
