// The phone_providers library of the narrow-window layout.
