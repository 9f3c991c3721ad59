/* Preloaded into the program by the GUI tests: dlclose keeps libraries loaded. The OpenGL driver
 * is unloaded when the display closes, while memory it still refers to from its own globals is
 * alive; after the unload the leak checker can neither see those references nor name the
 * driver. Kept loaded, the driver's memory stays reachable and ours is checked as usual. */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
