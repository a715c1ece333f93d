package com.torvane.quv;

import com.torvane.quv.standin.StandInExtension;

/**
 * The kit's extension around every test of this suite, registered once through
 * META-INF/services so that no test class can forget it: a fresh stand-in before each test, and
 * after it no process-heap block left, no API block kept, no bad release, no freed memory handed
 * to the API, every queued outcome used. Strict mode is off: many tests here call without
 * scripting on purpose.
 */
public final class StandInCheck extends StandInExtension {
    public StandInCheck() {
        super(false);
    }
}
