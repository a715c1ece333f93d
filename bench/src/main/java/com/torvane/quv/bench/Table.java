package com.torvane.quv.bench;

public final class Table {
    public static void main(String[] args) {
        System.out.println("placeholder");
    }
}
