package com.torvane.quv.bench;

import java.util.Arrays;
import java.util.List;

/** The three ways one call is made: through the bridge, the floor library and JNA. */
public enum Way {
    BRIDGE, FLOOR, JNA;

    /**
     * The ways this JVM can make: all three in a 32-bit JVM; in a 64-bit one only the bridge,
     * whose calls go to the surrogate, since the floor library and JNA would load the 32-bit
     * native API into the JVM itself.
     */
    static final List<Way> AVAILABLE = "32".equals(System.getProperty("sun.arch.data.model"))
            ? Arrays.asList(values()) : List.of(BRIDGE);

    boolean available() {
        return AVAILABLE.contains(this);
    }
}
