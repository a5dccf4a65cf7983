import "./ui/base.css";
import { boot } from "./boot";

boot();
