package com.torvane.quv.bench;

/** The three ways one call is made: through the bridge, the floor library and JNA. */
public enum Way {
    BRIDGE, FLOOR, JNA
}
