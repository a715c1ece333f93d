package com.torvane.quv.standin;

/**
 * One journalled call: the function's name, each argument as received, and for pointer arguments
 * the bytes they pointed to at the time of the call.
 */
public final class Call {
    /** The function's name, as in the native API. */
    public String function;
    /** Argument i+1: unsigned for 8- and 16-bit values, signed for int, the address for pointers. */
    public long[] values;
    /** For pointer argument i+1 the bytes it pointed to, null for a null pointer or a bare address. */
    public byte[][] memory;
    /**
     * For a call with a DOCBUFFER argument: the bytes at its pBuffer, pIdxBuffer and pObjBuffer for
     * their stated lengths (each null where the pointer is null); null for other calls.
     */
    public byte[][] buffers;

    /** A call with no name and no arguments. */
    public Call() {
    }

    /**
     * The value of an argument.
     *
     * @param argument its position, from 1
     * @return {@code values[argument - 1]}
     */
    public long value(int argument) {
        return values[argument - 1];
    }

    /**
     * The memory of a pointer argument.
     *
     * @param argument its position, from 1
     * @return {@code memory[argument - 1]}
     */
    public byte[] memory(int argument) {
        return memory[argument - 1];
    }

    @Override
    public String toString() {
        return function + java.util.Arrays.toString(values);
    }
}
