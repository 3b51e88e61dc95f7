// The phone_settings library of the narrow-window layout.
