package com.torvane.quv.bench;

import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.StandIn;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.Arrays;
import java.util.Set;

/**
 * The check that makes the comparison fair: the floor and JNA must leave Java exactly as the
 * bridge does (same objects, fields, strings and arrays), make the same native calls in the same
 * order, hand the case's function the same arguments where the case asks for that, and leave no
 * block lent, no heap block and no bad release behind. In a 64-bit JVM, where the bridge is the
 * only way, and for a case the floor and JNA lack (the store), what is left is the bridge's own
 * check: it delivers what the stand-in handed out, or the API received what the caller sent, and
 * leaves nothing behind.
 */
final class Agreement {
    private Agreement() {
    }

    static void check(Case c) {
        Object[] expected = null;
        int expectedResult = 0;
        String[] expectedCalls = null;
        Call[] expectedSent = null;
        String sentTo = c.sentTo();
        for (Way way : c.ways()) {
            StandIn.reset();
            c.fresh();
            c.script(true);
            int result = c.call(way);
            Call[] journal = StandIn.calls();
            String[] calls = Arrays.stream(journal).map(call -> call.function)
                    .toArray(String[]::new);
            Call[] sent = sentTo == null ? new Call[0] : Arrays.stream(journal)
                    .filter(call -> call.function.equals(sentTo)).toArray(Call[]::new);
            String what = c.getClass().getSimpleName() + " " + way;
            nothingLeft(what);
            if (way == Way.BRIDGE) {
                c.verify();
                expected = c.written();
                expectedResult = result;
                expectedCalls = calls;
                expectedSent = sent;
                continue;
            }
            if (result != expectedResult) {
                throw new IllegalStateException(what + " returns " + result + ", the bridge "
                        + expectedResult);
            }
            if (!Arrays.equals(calls, expectedCalls)) {
                throw new IllegalStateException(what + " calls " + Arrays.toString(calls)
                        + ", the bridge " + Arrays.toString(expectedCalls));
            }
            String unlike = sentDifference(expectedSent, sent);
            if (unlike != null) {
                throw new IllegalStateException(what + " sends " + sentTo + " other arguments than "
                        + "the bridge: " + unlike);
            }
            String difference = difference("", expected, c.written(), c.unstable());
            if (difference != null) {
                throw new IllegalStateException(what + " differs from the bridge at " + difference);
            }
        }
        StandIn.reset();
    }

    static void nothingLeft(String what) {
        int lent = StandIn.liveApiBlocks();
        int heap = StandIn.liveHeapBlocks();
        int bad = StandIn.badReleases();
        if (lent != 0 || heap != 0 || bad != 0) {
            throw new IllegalStateException(what + " leaves " + lent + " lent blocks, " + heap
                    + " heap blocks, " + bad + " bad releases");
        }
    }

    /**
     * Where the arguments of two journals of one function first differ, or null: a pointer's
     * bytes (not its address, which differs between the ways), a value's value.
     */
    static String sentDifference(Call[] a, Call[] b) {
        for (int k = 0; k < a.length; k++) {
            for (int arg = 1; arg <= a[k].values.length; arg++) {
                byte[] x = a[k].memory(arg);
                byte[] y = b[k].memory(arg);
                String where = "call " + (k + 1) + ", argument " + arg;
                if (x == null && y == null) {
                    if (a[k].value(arg) != b[k].value(arg)) {
                        return where + ": " + b[k].value(arg) + " against " + a[k].value(arg);
                    }
                } else if (x == null || y == null) {
                    return where + ": " + (y == null ? "null" : y.length + " bytes") + " against "
                            + (x == null ? "null" : x.length + " bytes");
                } else {
                    int at = Arrays.mismatch(x, y);
                    if (at >= 0) {
                        return where + ": " + y.length + " bytes against " + x.length
                                + ", first unlike at byte " + at;
                    }
                }
            }
        }
        return null;
    }

    /** The path of the first difference between a and b, or null when there is none. */
    static String difference(String path, Object a, Object b, Set<String> unstable) {
        if (unstable.contains(path)) {
            return null;
        }
        if (a == null || b == null) {
            return a == b ? null : path + ": " + a + " against " + b;
        }
        if (a.getClass() != b.getClass()) {
            return path + ": " + a.getClass().getSimpleName() + " against "
                    + b.getClass().getSimpleName();
        }
        if (a instanceof byte[] x) {
            return Arrays.equals(x, (byte[]) b) ? null : path + ": other bytes";
        }
        if (a instanceof Object[] x) {
            Object[] y = (Object[]) b;
            if (x.length != y.length) {
                return path + ": " + x.length + " against " + y.length + " elements";
            }
            for (int i = 0; i < x.length; i++) {
                String d = difference(path + "[" + i + "]", x[i], y[i], unstable);
                if (d != null) {
                    return d;
                }
            }
            return null;
        }
        if (a instanceof String || a instanceof Number || a instanceof Boolean) {
            return a.equals(b) ? null : path + ": " + a + " against " + b;
        }
        for (Field f : a.getClass().getFields()) {
            if (Modifier.isStatic(f.getModifiers())) {
                continue;
            }
            try {
                String d = difference(path + "." + f.getName(), f.get(a), f.get(b), unstable);
                if (d != null) {
                    return d;
                }
            } catch (IllegalAccessException e) {
                throw new IllegalStateException(e);
            }
        }
        return null;
    }
}
