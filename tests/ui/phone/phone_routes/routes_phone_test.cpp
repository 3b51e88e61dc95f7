/*
 * Compiles the phone routes header; the test body does nothing more.
 */
#include <gtest/gtest.h>

#include "ui/phone_routes/routes_phone.h"

TEST(RoutesPhone, Builds) { SUCCEED(); }
