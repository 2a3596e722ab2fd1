/*
 * Generates the program's entry point, from which JUCE creates and runs Application.
 */
#include "Application.h"

START_JUCE_APPLICATION(Application)
