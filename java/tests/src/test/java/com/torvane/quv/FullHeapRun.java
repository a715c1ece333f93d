package com.torvane.quv;

import com.torvane.quv.EntryPoints.EntryPoint;
import com.torvane.quv.EntryPoints.Kind;
import com.torvane.quv.EntryPoints.Param;
import com.torvane.quv.standin.Call;
import com.torvane.quv.standin.Outcome;
import com.torvane.quv.standin.Patch;
import com.torvane.quv.standin.StandIn;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Every entry point with the Java heap full, run by {@link FullJavaHeapTest} in a JVM of its own
 * with a small heap, so that filling it takes milliseconds, not seconds.
 *
 * <p>Before the call: with every text and record filled in, the first string the bridge turns
 * into bytes needs the heap (the run's charset is one in which ASCII is not ASCII, so that no
 * text is copied without Java's encoder), so the request never goes out. During the write-back: with texts and
 * records left null the request needs no Java memory, the call is made, and what it returns
 * cannot be written back, at once, or with 4 KiB left after a few entries of a long list. Either way the JVM's
 * OutOfMemoryError is what the caller gets, after the end line, with every lent block handed back
 * and every heap block freed. Prints one line per case, "FAIL" lines for what went wrong.
 */
public final class FullHeapRun {
    private FullHeapRun() {
    }

    /**
     * The heap, full but for about `margin` bytes: arrays from 1 MiB down, then objects of no
     * fields, the smallest there are, then empty arrays and objects again, until not even one
     * fits. The margin is given back from
     * the smallest arrays.
     */
    static List<Object> fill(int margin) {
        List<Object> hog = new ArrayList<>(1 << 16);
        List<Object> smallest = new ArrayList<>(1 << 12);
        for (int size = 1 << 20; size >= 256; size /= 64) {
            try {
                while (true) {
                    hog.add(new byte[size]);
                }
            } catch (OutOfMemoryError full) {
                // the next, smaller size fills what is left
            }
        }
        // A JVM may have a few hundred bytes more to give once an OutOfMemoryError is out (JDK 25
        // always, a JVM slowed by the sanitizers now and then at its first fill): the smallest
        // arrays and objects take them, pass after pass, until a pass finds none.
        for (int pass = 0; pass < 10; pass++) {
            int before = smallest.size();
            try {
                while (pass > 0) {
                    smallest.add(new byte[0]);
                }
            } catch (OutOfMemoryError full) {
                // objects next
            }
            try {
                while (true) {
                    smallest.add(new Object());
                }
            } catch (OutOfMemoryError full) {
                // the next pass, or full
            }
            if (pass > 0 && smallest.size() == before) {
                break;
            }
        }
        hog.add(smallest);
        for (long freed = 0; freed < margin && hog.size() > 1; ) {
            Object chunk = hog.remove(hog.size() - 2);
            freed += ((byte[]) chunk).length + 16;
        }
        return hog;
    }

    /** The outcome, with the lists made long enough that a write-back fails part way. */
    static Outcome outcome(EntryPoint e) {
        Outcome o = e.outcome().get();
        if (o.list != null && o.count > 1) {
            int entry = o.list.length / o.count;
            return EntryPoints.status(0).list(new byte[1000 * entry], 1000);
        }
        return o;
    }

    static Object[] args(EntryPoint e, boolean filledIn) {
        Object[] args = e.goodArgs();
        if (!filledIn) {
            for (int i = 0; i < args.length; i++) {
                Kind kind = e.params().get(i).kind();
                if (kind == Kind.TEXT || kind == Kind.RECORD || kind == Kind.CONTENT
                        || kind == Kind.ATTRS || kind == Kind.INDEX_IDS) {
                    args[i] = null;
                }
            }
            // Long receivers, so that a long list has somewhere to go.
            int results = e.paramIndex(Kind.RESULTS);
            if (results >= 0) {
                Class<?> type = e.params().get(results).objectClass();
                Object[] many = (Object[]) java.lang.reflect.Array.newInstance(type, 1000);
                try {
                    for (int i = 0; i < many.length; i++) {
                        many[i] = type.getDeclaredConstructor().newInstance();
                    }
                } catch (ReflectiveOperationException ex) {
                    throw new AssertionError(ex);
                }
                args[results] = many;
            }
        }
        return args;
    }

    static final List<String> failures = new ArrayList<>();

    static void check(boolean ok, EntryPoint e, String what) {
        check(ok, e.function(), what);
    }

    static void check(boolean ok, String name, String what) {
        if (!ok) {
            failures.add("FAIL " + name + ": " + what);
        }
    }

    static boolean convertsText(EntryPoint e) {
        return e.params().stream().map(Param::kind)
                .anyMatch(k -> k == Kind.TEXT || k == Kind.RECORD || k == Kind.CONTENT);
    }

    /** One case: what happened, for the report. */
    static String runCase(quvjapi api, EntryPoint e, boolean filledIn, int margin) {
        StandIn.reset();
        Object[] args = args(e, filledIn);
        Outcome outcome = outcome(e);
        StandIn.enqueue(e.function(), outcome);
        Throwable thrown = null;
        List<Object> hog = fill(margin);
        try {
            e.call(api, args);
        } catch (Throwable t) {
            thrown = t;
        }
        hog.clear();
        hog = null;

        String where = (filledIn ? "filled in" : "nulls") + ", margin " + margin;
        check(thrown == null || thrown instanceof OutOfMemoryError, e, where + ": threw " + thrown);
        Call[] calls = StandIn.calls();
        long natives = Arrays.stream(calls).filter(c -> c.function.equals(e.function())).count();
        check(natives <= 1, e, where + ": native function called " + natives + " times");
        check(natives == 1 || thrown != null, e, where + ": not called, and nothing thrown");
        if (e.framed()) {
            check(calls.length >= 2 && calls[0].function.equals("StoreLog")
                    && calls[calls.length - 1].function.equals("WriteLog"), e, where + ": no end line");
        } else {
            check(natives == 1, e, where + ": a log line is always written");
        }
        if (natives == 1) {
            check(StandIn.handedBack().length == e.handBacks(), e,
                    where + ": lent blocks handed back " + StandIn.handedBack().length);
        }
        check(StandIn.liveHeapBlocks() == 0, e, where + ": heap blocks left");
        check(StandIn.liveApiBlocks() == 0, e, where + ": lent blocks left");
        check(StandIn.badReleases() == 0, e, where + ": bad releases");
        check(StandIn.staleUses() == 0, e, where + ": freed memory handed to the API");
        return where + ": " + (natives == 0 ? "not called" : "called") + ", "
                + (thrown == null ? "went through" : "OutOfMemoryError");
    }

    static List<String> runEntryPoint(quvjapi api, EntryPoint e) {
        // The JVM links a native method at its first call, in Java: that needs the heap too, and
        // is not what is tried here.
        StandIn.reset();
        e.call(api, e.goodArgs());
        List<String> report = new ArrayList<>();
        String before = runCase(api, e, true, 0);
        report.add(before);
        if (e.framed() && convertsText(e)) {
            check(before.endsWith("not called, OutOfMemoryError"), e,
                    "a request whose texts cannot be made must not go out: " + before);
        }
        for (int margin : new int[] {0, 4 << 10}) {
            String during = runCase(api, e, false, margin);
            report.add(during);
            if (margin == 0 && e.framed()) {
                check(during.endsWith("called, OutOfMemoryError"), e,
                        "a request of nulls goes out and its results cannot come back: " + during);
            }
        }
        return report;
    }

    static final String RETRIEVAL_ORDER = "retrieval write-back order";

    /**
     * A retrieval whose new ANNOTATIONS object cannot be made: it is made before "ulBuflen" is
     * set, so the document buffer object is left as it was, not with a length that nothing else
     * of the write-back came with.
     */
    static String retrievalOrder(quvjapi api) {
        StandIn.reset();
        byte[] bytes = {1, 2, 3};
        ANNOTATIONS annotations = new ANNOTATIONS();
        DOCBUFFER doc = DocBufferTest.docBuffer(0, 3, bytes, annotations);
        StandIn.enqueue("ZamGetDocument", Outcome.result(0)
                .patch(Patch.at(10, 264, EntryPoints.u32(500)))
                .patch(Patch.block(10, 268, new byte[500])));
        Throwable thrown = null;
        List<Object> hog = fill(0);
        try {
            api.ZamGetDocument(null, (short) 0, null, null, 0, 0, 0, 0, doc, null, null);
        } catch (Throwable t) {
            thrown = t;
        }
        hog.clear();
        hog = null;

        String name = RETRIEVAL_ORDER;
        check(thrown instanceof OutOfMemoryError, name, "threw " + thrown);
        check(doc.ulBuflen == 3, name, "\"ulBuflen\" set to " + doc.ulBuflen
                + " though no ANNOTATIONS object could be made");
        check(doc.Annotations == annotations && doc.pBuffer == bytes, name,
                "the document buffer object changed");
        check(StandIn.handedBack().length == 1, name, "lent blocks handed back "
                + StandIn.handedBack().length);
        check(StandIn.liveHeapBlocks() == 0 && StandIn.liveApiBlocks() == 0
                && StandIn.badReleases() == 0, name, "blocks left or released badly");
        return thrown == null ? "went through" : thrown.getClass().getSimpleName();
    }

    public static void main(String[] args) {
        quvjapi api = new quvjapi();
        for (EntryPoint e : EntryPoints.ALL) {
            for (String line : runEntryPoint(api, e)) {
                System.out.println("CASE " + e.function() + ": " + line);
            }
        }
        System.out.println("CASE " + RETRIEVAL_ORDER + ": " + retrievalOrder(api));
        StandIn.reset();
        failures.forEach(System.out::println);
        System.out.println("DONE " + failures.size() + " failures");
        System.exit(failures.isEmpty() ? 0 : 1);
    }
}
