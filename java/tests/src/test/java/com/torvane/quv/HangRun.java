package com.torvane.quv;

import com.torvane.quv.standin.StandIn;

/**
 * Run by {@link SurrogateHangTest} in a 64-bit JVM of its own, with the watchdog's property or
 * without it, on the log of its environment; prints one line per step.
 *
 * <p>{@code watchdog}: the count hangs in the library, and so does another thread's, begun
 * 300 ms later; prints the hung call's result, reasons and whether it waited the watchdog's
 * second, then the other thread's result and reasons, then the result of the next call.
 *
 * <p>{@code exit}: a daemon thread's count hangs, and main returns meanwhile: the JVM has to end
 * all the same, as it would with the call hung in-process.
 */
public final class HangRun {
    private HangRun() {
    }

    static int count(quvjapi api, STATUSINFO status) {
        return api.ZamCountDocumentsAll(ArchiveClient.folder("F-1001"), (byte) 0, null, status);
    }

    static String reasons(int result, STATUSINFO status) {
        return result + " " + status.ulClientReas1 + " " + status.ulClientReas2;
    }

    public static void main(String[] args) throws InterruptedException {
        StandIn.hangFrom("ZamCountDocumentsAll", 1);
        if (args[0].equals("exit")) {
            Thread hung = new Thread(() -> count(new quvjapi(), new STATUSINFO()));
            hung.setDaemon(true);
            hung.start();
            Thread.sleep(500);
            System.out.println("returning with a call hung: " + hung.isAlive());
            return;
        }
        STATUSINFO otherStatus = new STATUSINFO();
        int[] otherResult = new int[1];
        Thread other = new Thread(() -> {
            try {
                Thread.sleep(300);
            } catch (InterruptedException e) {
                return;
            }
            otherResult[0] = count(new quvjapi(), otherStatus);
        });
        other.start();
        quvjapi api = new quvjapi();
        STATUSINFO status = new STATUSINFO();
        long start = System.nanoTime();
        int result = count(api, status);
        long waited = (System.nanoTime() - start) / 1_000_000;
        other.join();
        System.out.println(reasons(result, status) + " waited "
                + (waited >= 1000 ? "1 s" : waited + " ms"));
        System.out.println(reasons(otherResult[0], otherStatus));
        System.out.println(count(api, new STATUSINFO()));
    }
}
