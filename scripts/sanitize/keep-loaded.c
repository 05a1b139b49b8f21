/* Linked into every program sanitize.sh builds: dlclose keeps the library
 * loaded. When SDL closes the display it unloads libGL and with it Mesa's
 * driver, whose process-wide caches then look like leaks from an unknown
 * module that no suppression can name. Kept loaded, what they hold stays
 * reachable, and the leaks LeakSanitizer reports are ours or named. */
int dlclose(void *handle) {
  (void)handle;
  return 0;
}
