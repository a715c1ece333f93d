package com.torvane.quv;

/**
 * Run by {@link NativesTest} in a JVM of its own: loads the bridge as a user's program does, makes
 * one call, and prints where the bridge and the stand-in came from, or the error that stopped it.
 */
public final class NativesRun {
    private NativesRun() {
    }

    public static void main(String[] args) {
        try {
            int result = new quvjapi().ZamFreeResource(0, new STATUSINFO());
            System.out.println("bridge " + quvjapi.bridgeLocation());
            System.out.println("result " + result);
        } catch (UnsatisfiedLinkError e) {
            System.out.println("refused " + e.getMessage());
        }
    }
}
