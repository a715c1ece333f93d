package com.torvane.quv.standin;

/**
 * Bytes the stand-in writes into memory that a pointer argument points to.
 *
 * <p>{@code argument} is the 1-based position of the pointer argument. The bytes go at
 * {@code offset}; with {@code block}, a stand-in block holding them is lent instead and its 32-bit
 * address written at {@code offset}. With {@code through} at 0 or more, the pointer stored at that
 * offset of the argument's memory is followed first (a null pointer there is left alone). With
 * {@code from} at 0 or more, the 4 bytes at that offset of the argument's memory are copied to
 * {@code offset} instead ({@code bytes} empty, no block, no through): an archive that moves a
 * pointer to another slot, or lends one block in two places. Patches apply in their order, so a
 * copy sees what the patches before it wrote.
 */
public final class Patch {
    /** The pointer argument, from 1. */
    public int argument;
    /** Where the bytes, the block's address or the copy go. */
    public int offset;
    /** The bytes written, or held by the lent block. */
    public byte[] bytes;
    /** Whether a block holding {@code bytes} is lent and its address written instead. */
    public boolean block;
    /** The offset of a pointer followed first; -1 for none. */
    public int through = -1;
    /** The offset of 4 bytes copied to {@code offset}; -1 for none. */
    public int from = -1;

    /** A patch of nothing at offset 0 of argument 0. */
    public Patch() {
    }

    /**
     * Writes {@code bytes} at {@code offset} of the memory of {@code argument}.
     *
     * @param argument the pointer argument, from 1
     * @param offset where the bytes go
     * @param bytes the bytes
     * @return the new patch
     */
    public static Patch at(int argument, int offset, byte[] bytes) {
        Patch p = new Patch();
        p.argument = argument;
        p.offset = offset;
        p.bytes = bytes;
        return p;
    }

    /**
     * Lends a block holding {@code bytes} and writes its address at {@code offset}.
     *
     * @param argument the pointer argument, from 1
     * @param offset where the address goes
     * @param bytes the block's bytes
     * @return the new patch
     */
    public static Patch block(int argument, int offset, byte[] bytes) {
        Patch p = at(argument, offset, bytes);
        p.block = true;
        return p;
    }

    /**
     * Copies the 4 bytes at {@code from} of the memory of {@code argument} to {@code to}.
     *
     * @param argument the pointer argument, from 1
     * @param from where the 4 bytes are read
     * @param to where they go
     * @return the new patch
     */
    public static Patch copy(int argument, int from, int to) {
        Patch p = at(argument, to, new byte[0]);
        p.from = from;
        return p;
    }

    /**
     * Writes into the memory that the pointer at {@code pointerOffset} points to.
     *
     * @param pointerOffset the pointer's offset in the argument's memory
     * @return this patch
     */
    public Patch through(int pointerOffset) {
        through = pointerOffset;
        return this;
    }
}
