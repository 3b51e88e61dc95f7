// The phone_routes library of the narrow-window layout.
