#pragma once

// Bounds on time that catch a run-away (a quadratic scan, a hang), not a
// speed target: loosened in sanitizer builds, which run several times slower.
constexpr int timeBound(int milliseconds)
{
#if defined(__SANITIZE_ADDRESS__)
    return milliseconds * 5;
#else
    return milliseconds;
#endif
}
