// A tiny library for the loader tests: one exported function.
#define SAMPLE_EXPORT extern "C" __attribute__((visibility("default")))

SAMPLE_EXPORT int hsSampleAnswer(int x)
{
    return x * 2 + 1;
}
