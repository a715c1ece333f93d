package com.torvane.quv.bench;

import com.torvane.quv.standin.StandIn;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.Supplier;

/**
 * The ratios the goals are about, measured in rounds that take turns in one JVM: each round
 * times every variant of a comparison for a short while, in an order that rotates, so that a
 * machine that gets slower or faster for a while moves all of them alike. A ratio is the median
 * of its rounds' ratios. JMH's table times each benchmark in a fork of its own, one after the
 * other, which on a shared machine moves single rows by tens of percent; these pairs move less.
 * Arguments: rounds (default 21) and milliseconds per variant and round (default 200).
 */
public final class Interleaved {
    private Interleaved() {
    }

    /** One thing to time: a case, made one way. */
    record Variant(String name, Supplier<Case> make, Way way, int perOp) {
    }

    static double[] run(List<Variant> variants, int rounds, long millis) {
        double[][] nanos = new double[variants.size()][rounds];
        Case[] cases = new Case[variants.size()];
        for (int v = 0; v < variants.size(); v++) {
            cases[v] = variants.get(v).make().get();
        }
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < variants.size(); k++) {
                int v = (k + r) % variants.size();
                nanos[v][r] = time(cases[v], variants.get(v).way(), millis)
                        / variants.get(v).perOp();
            }
        }
        Agreement.nothingLeft("the interleaved run");
        StandIn.reset();
        double[] medians = new double[variants.size()];
        for (int v = 0; v < variants.size(); v++) {
            medians[v] = median(nanos[v].clone());
        }
        ratios = nanos;
        return medians;
    }

    static double[][] ratios;

    /**
     * Nanoseconds per call of `c` made `way`, over calls made for `millis` after three that are
     * not counted, with the stand-in quiet on the case's own outcome (only one outcome stands
     * per function: each case scripts its own before its turn).
     */
    static double time(Case c, Way way, long millis) {
        StandIn.reset();
        c.fresh();
        c.script(false);
        StandIn.quiet();
        for (int i = 0; i < 3; i++) {
            c.call(way);
        }
        long ops = 0;
        long start = System.nanoTime();
        long end = start + millis * 1_000_000;
        long now;
        do {
            c.call(way);
            ops++;
            now = System.nanoTime();
        } while (now < end);
        return (double) (now - start) / ops;
    }

    static double median(double[] values) {
        Arrays.sort(values);
        return values[values.length / 2];
    }

    /**
     * a / b: the median over rounds of the rounds' ratios, then the ratio of the best rounds
     * (what is left when the machine's interruptions are not counted), then the range.
     */
    static String ratio(int a, int b) {
        double[] r = new double[ratios[a].length];
        for (int i = 0; i < r.length; i++) {
            r[i] = ratios[a][i] / ratios[b][i];
        }
        double best = Arrays.stream(ratios[a]).min().orElseThrow()
                / Arrays.stream(ratios[b]).min().orElseThrow();
        Arrays.sort(r);
        return String.format("%.2f, best %.2f (rounds %.2f to %.2f)", r[r.length / 2], best, r[0],
                r[r.length - 1]);
    }

    static Supplier<Case> folders(int n) {
        return () -> {
            FolderListBench c = new FolderListBench();
            c.entries = n;
            return c;
        };
    }

    static Supplier<Case> documents(int n) {
        return () -> {
            DocumentListBench c = new DocumentListBench();
            c.entries = n;
            return c;
        };
    }

    public static void main(String[] args) {
        int rounds = args.length > 0 ? Integer.parseInt(args[0]) : 21;
        long millis = args.length > 1 ? Long.parseLong(args[1]) : 200;
        for (Supplier<Case> c : List.<Supplier<Case>>of(FrameBench::new, ConnectBench::new,
                folders(1000), documents(1000))) {
            Agreement.check(c.get());
        }

        List<Variant> frame = List.of(new Variant("bridge", FrameBench::new, Way.BRIDGE, 1),
                new Variant("floor", FrameBench::new, Way.FLOOR, 1),
                new Variant("JNA", FrameBench::new, Way.JNA, 1));
        double[] f = run(frame, rounds, millis);
        System.out.printf("frame: bridge %,.0f ns, floor %,.0f ns, JNA %,.0f ns; bridge/floor %s, "
                + "bridge/JNA %s%n", f[0], f[1], f[2], ratio(0, 1), ratio(0, 2));

        for (String kind : new String[] {"folder", "document"}) {
            boolean folder = kind.equals("folder");
            List<Variant> lists = new ArrayList<>();
            for (int n : new int[] {1000, 65535}) {
                Supplier<Case> make = folder ? folders(n) : documents(n);
                lists.add(new Variant("bridge " + n, make, Way.BRIDGE, n));
                lists.add(new Variant("floor " + n, make, Way.FLOOR, n));
            }
            double[] l = run(lists, rounds, millis);
            System.out.printf("%s list per entry: bridge %,.0f ns at 1,000, %,.0f ns at 65,535 "
                    + "(65,535/1,000 %s); floor %,.0f and %,.0f ns (%s); bridge/floor %s at 1,000, "
                    + "%s at 65,535%n", kind, l[0], l[2], ratio(2, 0), l[1], l[3], ratio(3, 1),
                    ratio(0, 1), ratio(2, 3));
        }
    }
}
